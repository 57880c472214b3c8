<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>cdroms</name>
    <message>
        <source>CD/DVD Drives</source>
        <translation>Lecteurs CD/DVD</translation>
    </message>
    <message>
        <source>CD/DVD Drive</source>
        <translation>Lecteur CD/DVD</translation>
    </message>
    <message>
        <source>No label</source>
        <translation>Sans étiquette</translation>
    </message>
    <message>
        <source>Please, insert disc labeled &apos;%1&apos; into drive &apos;%2&apos; and click OK.</source>
        <translation>Veuillez insérer le disque nommé « %1 » dans le lecteur « %2 » puis cliquer sur OK.</translation>
    </message>
</context>
<context>
    <name>cdroms-shell</name>
    <message>
        <source>Type OK or Cancel: </source>
        <translation>Tapez OK ou Annuler : </translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>CD/DVD drives shell. Type help for the commands, quit to leave.</source>
        <translation>Shell des lecteurs CD/DVD. Tapez help pour les commandes, quit pour sortir.</translation>
    </message>
    <message>
        <source>No CD/DVD drives. (--disc D:=DIR attaches a directory as a disc.)</source>
        <translation>Aucun lecteur CD/DVD. (--disc D:=RÉP attache un répertoire comme disque.)</translation>
    </message>
    <message>
        <source>The disc is out of drive %1.</source>
        <translation>Le disque est sorti du lecteur %1.</translation>
    </message>
    <message>
        <source>The disc is back in drive %1.</source>
        <translation>Le disque est de retour dans le lecteur %1.</translation>
    </message>
    <message>
        <source>Drive %1 holds the disc %2 now.</source>
        <translation>Le lecteur %1 contient maintenant le disque %2.</translation>
    </message>
    <message>
        <source>(no terminal to answer on: Cancel)</source>
        <translation>(aucun terminal pour répondre : Annuler)</translation>
    </message>
    <message>
        <source>Answer OK once the disc is in the drive, or Cancel to give up. (insert, eject and drives work here too.)</source>
        <translation>Répondez OK une fois le disque dans le lecteur, ou Annuler pour abandonner. (insert, eject et drives marchent ici aussi.)</translation>
    </message>
    <message>
        <source>Commands:</source>
        <translation>Commandes :</translation>
    </message>
    <message>
        <source>list the CD/DVD drives, whether a disc is in and its label</source>
        <translation>liste les lecteurs CD/DVD, s’ils ont un disque et son étiquette</translation>
    </message>
    <message>
        <source>list a directory&apos;s names, or one file&apos;s; -l: each with its kind and size (-h: 4.0 MiB)</source>
        <translation>liste les noms d’un dossier, ou celui d’un fichier ; -l : chacun avec son type et sa taille (-h : 4.0 MiB)</translation>
    </message>
    <message>
        <source>go to a drive or a directory (no PATH: the list of drives, /)</source>
        <translation>va dans un lecteur ou un dossier (sans PATH : la liste des lecteurs, /)</translation>
    </message>
    <message>
        <source>show where you are</source>
        <translation>montre où vous êtes</translation>
    </message>
    <message>
        <source>show everything below a drive or directory</source>
        <translation>montre tout ce qui est sous un lecteur ou un dossier</translation>
    </message>
    <message>
        <source>show an item&apos;s kind, flags, icon, tag and size</source>
        <translation>montre le type, les indicateurs, l’icône, l’étiquette de type et la taille d’un élément</translation>
    </message>
    <message>
        <source>write files&apos; content to standard output</source>
        <translation>écrit le contenu de fichiers sur la sortie standard</translation>
    </message>
    <message>
        <source>copy files, or directories with -r, to DEST, a local file or directory (-n: never replace a file, -i: ask); hidden entries are not part of a disc&apos;s listing, so -r leaves them out</source>
        <translation>copie des fichiers, ou des dossiers avec -r, vers DEST, un fichier ou un dossier local (-n : ne jamais remplacer un fichier, -i : demander) ; les entrées cachées ne font pas partie de la liste d’un disque, -r les laisse donc de côté</translation>
    </message>
    <message>
        <source>take the discs out of drives this program attached</source>
        <translation>retire les disques des lecteurs que ce programme a attachés</translation>
    </message>
    <message>
        <source>put the disc back into an attached drive, or DISC: a directory or an ISO 9660 image</source>
        <translation>remet le disque dans un lecteur attaché, ou DISC : un dossier ou une image ISO 9660</translation>
    </message>
    <message>
        <source>change the local directory cp and insert read paths from (no DIR: home)</source>
        <translation>change le dossier local d’où cp et insert lisent les chemins (sans DIR : le dossier personnel)</translation>
    </message>
    <message>
        <source>show the local directory</source>
        <translation>montre le dossier local</translation>
    </message>
    <message>
        <source>show the commands, or one command</source>
        <translation>montre les commandes, ou une commande</translation>
    </message>
    <message>
        <source>leave the shell (so does exit, or Ctrl-D)</source>
        <translation>quitte le shell (exit ou Ctrl-D aussi)</translation>
    </message>
    <message>
        <source>Paths are written D:/docs/a.txt; one without a drive is read from where you are (pwd),
and / is the list of drives. Quote names with blanks (&quot;Été 2026&quot;) or escape them (Été\ 2026).
cp&apos;s DEST and insert&apos;s DISC are local paths, read from the local directory (lpwd, lcd: at
first where the program started); ~ is your home.
When a read fails, you are asked to insert the disc: answer OK or Cancel (insert and eject
work at that question too). Tab completes commands and names.
</source>
        <translation>Les chemins s’écrivent D:/docs/a.txt ; un chemin sans lecteur part d’où vous êtes (pwd),
et / est la liste des lecteurs. Mettez entre guillemets les noms à espaces (&quot;Été 2026&quot;) ou
échappez-les (Été\ 2026). Le DEST de cp et le DISC d’insert sont des chemins locaux, lus depuis
le dossier local (lpwd, lcd : d’abord celui où le programme a démarré) ; ~ est votre dossier
personnel. Quand une lecture échoue, on vous demande d’insérer le disque : répondez OK ou Annuler
(insert et eject marchent aussi à cette question). Tab complète les commandes et les noms.
</translation>
    </message>
    <message>
        <source>DRIVE</source>
        <translation>LECTEUR</translation>
    </message>
    <message>
        <source>DISC</source>
        <translation>DISQUE</translation>
    </message>
    <message>
        <source>LABEL</source>
        <translation>ÉTIQUETTE</translation>
    </message>
    <message>
        <source>NAME</source>
        <translation>NOM</translation>
    </message>
    <message>
        <source>SOURCE</source>
        <translation>SOURCE</translation>
    </message>
    <message>
        <source>in</source>
        <translation>dedans</translation>
    </message>
    <message>
        <source>out</source>
        <translation>dehors</translation>
    </message>
    <message>
        <source>%1: unknown command (help lists them)</source>
        <translation>%1 : commande inconnue (help les liste)</translation>
    </message>
    <message>
        <source>%1 file copied, %2.</source>
        <translation>%1 fichier copié, %2.</translation>
    </message>
    <message>
        <source>%1 files copied, %2.</source>
        <translation>%1 fichiers copiés, %2.</translation>
    </message>
    <message>
        <source>%1 file of %2 copied</source>
        <translation>%1 fichier sur %2 copié</translation>
    </message>
    <message>
        <source>%1 files of %2 copied</source>
        <translation>%1 fichiers sur %2 copiés</translation>
    </message>
</context>
</TS>
