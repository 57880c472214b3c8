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
        <source>put the disc back into an attached drive, or DISC: a directory or a disc image (ISO 9660, UDF, or a CD image: CUE/BIN, NRG, MDS, CCD, CHD)</source>
        <translation>remet le disque dans un lecteur attaché, ou DISC : un dossier ou une image de disque (ISO 9660, UDF, ou une image de CD : CUE/BIN, NRG, MDS, CCD, CHD)</translation>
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
        <source>leave the shell</source>
        <translation>quitte le shell</translation>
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
In the paths of ls, stat, cat and cp&apos;s sources, * ? and [...] match the names the disc lists;
quoted or escaped, they are themselves.
When a read fails, you are asked to insert the disc: answer OK or Cancel (insert and eject
work at that question too); when the disc is in but cannot be read, Retry, Skip, Skip all or
Cancel. Tab completes commands and names.
</source>
        <translation>Les chemins s’écrivent D:/docs/a.txt ; un chemin sans lecteur part d’où vous êtes (pwd),
et / est la liste des lecteurs. Mettez entre guillemets les noms à espaces (&quot;Été 2026&quot;) ou
échappez-les (Été\ 2026). Le DEST de cp et le DISC d’insert sont des chemins locaux, lus depuis
le dossier local (lpwd, lcd : d’abord celui où le programme a démarré) ; ~ est votre dossier
personnel. Dans les chemins de ls, stat, cat et des sources de cp, * ? et [...] désignent les noms
que le disque liste ; entre guillemets ou échappés, ils sont eux-mêmes. Quand une lecture échoue, on vous demande d’insérer le disque : répondez OK ou Annuler
(insert et eject marchent aussi à cette question) ; quand le disque est là mais ne peut être lu,
Réessayer, Passer, Tout passer ou Annuler. Tab complète les commandes et les noms.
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
        <source>%1 file of %2 copied, %3.</source>
        <translation>%1 fichier sur %2 copié, %3.</translation>
    </message>
    <message>
        <source>%1 files of %2 copied, %3.</source>
        <translation>%1 fichiers sur %2 copiés, %3.</translation>
    </message>
    <message>
        <source>%1 entry the disc hides was not copied.</source>
        <translation>%1 entrée que le disque cache n’a pas été copiée.</translation>
    </message>
    <message>
        <source>%1 entries the disc hides were not copied.</source>
        <translation>%1 entrées que le disque cache n’ont pas été copiées.</translation>
    </message>
    <message>
        <source>%1 (the module says: %2)</source>
        <translation>%1 (le module dit : %2)</translation>
    </message>
    <message>
        <source>%1: unknown option (%2 takes none)</source>
        <translation>%1 : option inconnue (%2 n’en prend aucune)</translation>
    </message>
    <message>
        <source>takes no arguments</source>
        <translation>ne prend pas d’argument</translation>
    </message>
    <message>
        <source>takes one path</source>
        <translation>prend un seul chemin</translation>
    </message>
    <message>
        <source>takes one command</source>
        <translation>prend une seule commande</translation>
    </message>
    <message>
        <source>takes one local directory</source>
        <translation>prend un seul dossier local</translation>
    </message>
    <message>
        <source>needs a path</source>
        <translation>demande un chemin</translation>
    </message>
    <message>
        <source>needs a file</source>
        <translation>demande un fichier</translation>
    </message>
    <message>
        <source>%1: unknown command</source>
        <translation>%1 : commande inconnue</translation>
    </message>
    <message>
        <source>%1: unknown option (ls takes -l and -h)</source>
        <translation>%1 : option inconnue (ls prend -l et -h)</translation>
    </message>
    <message>
        <source>%1: unknown option (tree takes -L DEPTH)</source>
        <translation>%1 : option inconnue (tree prend -L PROFONDEUR)</translation>
    </message>
    <message>
        <source>%1: unknown option (cp takes -n, -i and -r)</source>
        <translation>%1 : option inconnue (cp prend -n, -i et -r)</translation>
    </message>
    <message>
        <source>-L needs a depth of 1 or more</source>
        <translation>-L demande une profondeur de 1 ou plus</translation>
    </message>
    <message>
        <source>%1: not a directory</source>
        <translation>%1 : n’est pas un dossier</translation>
    </message>
    <message>
        <source>%1: no such directory</source>
        <translation>%1 : aucun dossier de ce nom</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>interrompu</translation>
    </message>
    <message>
        <source>(deeper levels not shown)</source>
        <translation>(niveaux plus profonds non affichés)</translation>
    </message>
    <message>
        <source>  [recursive, not followed]</source>
        <translation>  [récursif, non suivi]</translation>
    </message>
    <message>
        <source>branch</source>
        <translation>branche</translation>
    </message>
    <message>
        <source>drive</source>
        <translation>lecteur</translation>
    </message>
    <message>
        <source>dir</source>
        <translation>dossier</translation>
    </message>
    <message>
        <source>file</source>
        <translation>fichier</translation>
    </message>
    <message>
        <source>path:</source>
        <translation>chemin :</translation>
    </message>
    <message>
        <source>name:</source>
        <translation>nom :</translation>
    </message>
    <message>
        <source>kind:</source>
        <translation>type :</translation>
    </message>
    <message>
        <source>container:</source>
        <translation>conteneur :</translation>
    </message>
    <message>
        <source>flags:</source>
        <translation>indicateurs :</translation>
    </message>
    <message>
        <source>icon:</source>
        <translation>icône :</translation>
    </message>
    <message>
        <source>tag:</source>
        <translation>étiquette de type :</translation>
    </message>
    <message>
        <source>disc:</source>
        <translation>disque :</translation>
    </message>
    <message>
        <source>label:</source>
        <translation>étiquette :</translation>
    </message>
    <message>
        <source>size:</source>
        <translation>taille :</translation>
    </message>
    <message>
        <source>yes</source>
        <translation>oui</translation>
    </message>
    <message>
        <source>no</source>
        <translation>non</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(aucun)</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 octets</translation>
    </message>
    <message>
        <source>? (the file cannot be opened%1)</source>
        <translation>? (le fichier ne peut pas être ouvert%1)</translation>
    </message>
    <message>
        <source>needs a drive: eject D: [E: ...]</source>
        <translation>demande un lecteur : eject D: [E: ...]</translation>
    </message>
    <message>
        <source>needs a drive: insert D: [DISC[,label=TEXT]]</source>
        <translation>demande un lecteur : insert D: [DISC[,label=TEXT]]</translation>
    </message>
    <message>
        <source>%1: not a drive (D: names one)</source>
        <translation>%1 : n’est pas un lecteur (D: en désigne un)</translation>
    </message>
    <message>
        <source>%1: not a directory or disc image</source>
        <translation>%1 : n’est ni un dossier ni une image de disque</translation>
    </message>
    <message>
        <source>%1: no such directory or disc image</source>
        <translation>%1 : aucun dossier ni image de disque de ce nom</translation>
    </message>
    <message>
        <source>(testing aid: the disc of %1 was taken out after %2 bytes)</source>
        <translation>(aide aux tests : le disque de %1 a été retiré après %2 octets)</translation>
    </message>
    <message>
        <source>%1: is a directory (cat reads files)</source>
        <translation>%1 : est un dossier (cat lit des fichiers)</translation>
    </message>
    <message>
        <source>write error: %1</source>
        <translation>erreur d’écriture : %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <source>%1: %2 (the output above is incomplete)</source>
        <translation>%1 : %2 (la sortie ci-dessus est incomplète)</translation>
    </message>
    <message>
        <source>cp: replace %1?</source>
        <translation>cp : remplacer %1 ?</translation>
    </message>
    <message>
        <source>%1 [y/n] </source>
        <translation>%1 [o/n] </translation>
    </message>
    <message>
        <source>(no terminal to answer on: no)</source>
        <translation>(aucun terminal pour répondre : non)</translation>
    </message>
    <message>
        <source>needs a file and a destination: cp FILE DEST</source>
        <translation>demande un fichier et une destination : cp FILE DEST</translation>
    </message>
    <message>
        <source>no destination given</source>
        <translation>aucune destination donnée</translation>
    </message>
    <message>
        <source>%1: not a directory (several files go into one)</source>
        <translation>%1 : n’est pas un dossier (plusieurs fichiers vont dans un dossier)</translation>
    </message>
    <message>
        <source>%1: is a directory, not copied (cp -r copies directories)</source>
        <translation>%1 : est un dossier, non copié (cp -r copie les dossiers)</translation>
    </message>
    <message>
        <source>/: the branch itself is not copied; its drives are (cp -r D: NEWDIR)</source>
        <translation>/ : la branche elle-même n’est pas copiée ; ses lecteurs le sont (cp -r D: NEWDIR)</translation>
    </message>
    <message>
        <source>%1: a drive is copied into a new directory (cp -r D: NEWDIR)</source>
        <translation>%1 : un lecteur se copie dans un nouveau dossier (cp -r D: NEWDIR)</translation>
    </message>
    <message>
        <source>the disc is out of drive %1, so the copy stops there (%2 of %3 files copied)</source>
        <translation>le disque est sorti du lecteur %1, la copie s’arrête donc là (%2 sur %3 fichiers copiés)</translation>
    </message>
    <message>
        <source>ETA</source>
        <translation>reste</translation>
    </message>
    <message>
        <source>search the history: &apos;%1&apos;: %2</source>
        <translation>chercher dans l’historique : « %1 » : %2</translation>
    </message>
    <message>
        <source>Display all %1 possibilities? (y or n) </source>
        <translation>Afficher les %1 possibilités ? (o ou n) </translation>
    </message>
    <message>
        <source>%1: reading its entries, %2 MiB so far
</source>
        <translation>%1 : lecture de ses entrées, %2 Mio jusqu’ici
</translation>
    </message>
    <message>
        <source>cannot read the translation catalogue %1</source>
        <translation>impossible de lire le catalogue de traductions %1</translation>
    </message>
    <message>
        <source>a backslash ends the line</source>
        <translation>une barre oblique inverse termine la ligne</translation>
    </message>
    <message>
        <source>a quote (&apos;) is not closed</source>
        <translation>une apostrophe (&apos;) n’est pas fermée</translation>
    </message>
    <message>
        <source>a quote (&quot;) is not closed</source>
        <translation>un guillemet (&quot;) n’est pas fermé</translation>
    </message>
    <message>
        <source>Try cdroms-shell --help.
</source>
        <translation>Essayez cdroms-shell --help.
</translation>
    </message>
    <message>
        <source>Usage: cdroms-shell [OPTION]... [COMMAND [ARGUMENT]...]
Browse the CD/DVD drives and read the files on their discs.

With a COMMAND, runs it and exits with its status. Without one, starts an interactive shell
when standard input is a terminal, and otherwise runs the commands read from it, one a line.

Options:
</source>
        <translation>Usage : cdroms-shell [OPTION]... [COMMANDE [ARGUMENT]...]
Parcourt les lecteurs CD/DVD et lit les fichiers de leurs disques.

Avec une COMMANDE, l’exécute et sort avec son statut. Sans commande, lance un shell interactif
quand l’entrée standard est un terminal, et sinon exécute les commandes qui y sont lues, une par
ligne.

Options :
</translation>
    </message>
    <message>
        <source>  --disc D:=DIR[,label=TEXT]  attach directory DIR as the disc of CD-ROM drive D:, labelled
                              TEXT (no label: an empty one); may be given for several drives
  --disc D:=IMAGE[,label=TEXT]
                              mount the disc image IMAGE (ISO 9660 with Rock Ridge or Joliet,
                              UDF 1.02 to 2.60, or both in one) read-only through FUSE as the
                              disc of CD-ROM drive D:, labelled with its own label or TEXT;
                              CD images too: CUE/BIN or raw sectors, NRG, MDS/MDF, CloneCD
                              (CCD/IMG/SUB) and CHD, their audio tracks as WAV files
  --no-machine-drives         leave out this machine&apos;s own optical drives
</source>
        <translation>  --disc D:=RÉP[,label=TEXTE] attache le dossier RÉP comme disque du lecteur CD-ROM D:, avec
                              l’étiquette TEXTE (sans label : une étiquette vide) ; peut être
                              donnée pour plusieurs lecteurs
  --disc D:=IMAGE[,label=TEXTE]
                              monte l’image de disque IMAGE (ISO 9660 avec Rock Ridge ou
                              Joliet, UDF 1.02 à 2.60, ou les deux à la fois) en lecture seule
                              par FUSE comme disque du lecteur CD-ROM D:, avec sa propre
                              étiquette ou TEXTE ; les images de CD aussi : CUE/BIN ou
                              secteurs bruts, NRG, MDS/MDF, CloneCD (CCD/IMG/SUB) et CHD,
                              leurs pistes audio en fichiers WAV
  --no-machine-drives         laisse de côté les lecteurs optiques de cette machine
</translation>
    </message>
    <message>
        <source>  --lang LANG                 show the texts in language LANG (fr, fr_FR, FR; shipped: fr);
                              without it, the language of the locale (LANG, LC_MESSAGES)
  --log FILE                  append the module&apos;s log to FILE (otherwise it is not kept)
  --module FILE               load this module instead of the one installed beside the program
  --sync                      write every copy to the disk before it takes its place (by
                              default only one that replaces a file is)
  --jobs N                    copy N files at once (1 to 16; by default 4)
  -h, --help                  show this help and exit
  -V, --version               show the version and exit

Testing aid:
  --eject-after-bytes N       once a cat or cp has read N bytes of a file on a drive attached
                              with --disc, take that disc out (once), as a user would mid-read

</source>
        <translation>  --lang LANGUE               montre les textes dans la langue LANGUE (fr, fr_FR, FR ; livrées :
                              fr) ; sans elle, la langue de la locale (LANG, LC_MESSAGES)
  --log FICHIER               ajoute le journal du module à FICHIER (sinon il n’est pas gardé)
  --module FICHIER            charge ce module au lieu de celui installé à côté du programme
  --sync                      écrit chaque copie sur le disque avant qu’elle prenne sa place
                              (sans elle, seule celle qui remplace un fichier l’est)
  --jobs N                    copie N fichiers à la fois (de 1 à 16 ; 4 sans elle)
  -h, --help                  montre cette aide et sort
  -V, --version               montre la version et sort

Aide aux tests :
  --eject-after-bytes N       quand un cat ou un cp a lu N octets d’un fichier d’un lecteur
                              attaché avec --disc, retire ce disque (une fois), comme le ferait
                              un utilisateur au milieu d’une lecture

</translation>
    </message>
    <message>
        <source>Commands: %1
</source>
        <translation>Commandes : %1
</translation>
    </message>
    <message>
        <source>(cdroms-shell help lists them with their arguments).

Exit status: 0 done, 1 a command failed, 2 bad usage, 3 the program could not start,
130 interrupted, 141 the reader of the output went away.

cp writes beside its destination and puts the copy in place once it is whole; however the
program ends, nothing is left behind, but for SIGKILL, which cannot be caught: then a file
.NAME.cdroms-part-XXXXXX may stay beside the destination, to be removed by hand.
</source>
        <translation>(cdroms-shell help les liste avec leurs arguments).

Statut de sortie : 0 fait, 1 une commande a échoué, 2 mauvais usage, 3 le programme n’a pas pu
démarrer, 130 interrompu, 141 le lecteur de la sortie est parti.

cp écrit à côté de sa destination et met la copie en place une fois qu’elle est entière ; quelle
que soit la façon dont le programme se termine, rien n’est laissé derrière, sauf pour SIGKILL,
qui ne peut être intercepté : un fichier .NOM.cdroms-part-XXXXXX peut alors rester à côté de la
destination, à supprimer à la main.
</translation>
    </message>
    <message>
        <source>Type Retry, Skip, Skip all or Cancel: </source>
        <translation>Tapez Réessayer, Passer, Tout passer ou Annuler : </translation>
    </message>
    <message>
        <source>Type Retry or Cancel: </source>
        <translation>Tapez Réessayer ou Annuler : </translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Skip</source>
        <translation>Passer</translation>
    </message>
    <message>
        <source>Skip all</source>
        <translation>Tout passer</translation>
    </message>
    <message>
        <source>Answer Retry to read it again, Skip to go on without this file, Skip all to go on without every file of this copy that cannot be read, or Cancel to give up the copy. (insert, eject and drives work here too.)</source>
        <translation>Répondez Réessayer pour le relire, Passer pour continuer sans ce fichier, Tout passer pour continuer sans aucun des fichiers de cette copie qui ne peuvent être lus, ou Annuler pour abandonner la copie. (insert, eject et drives marchent ici aussi.)</translation>
    </message>
    <message>
        <source>Answer Retry to read it again, or Cancel to give up. (insert, eject and drives work here too.)</source>
        <translation>Répondez Réessayer pour le relire, ou Annuler pour abandonner. (insert, eject et drives marchent ici aussi.)</translation>
    </message>
    <message>
        <source>%1 file that could not be read was skipped:</source>
        <translation>%1 fichier qui n’a pas pu être lu a été passé :</translation>
    </message>
    <message>
        <source>%1 files that could not be read were skipped:</source>
        <translation>%1 fichiers qui n’ont pas pu être lus ont été passés :</translation>
    </message>
</context>
<context>
    <name>cdroms-support</name>
    <message>
        <source>%1 B</source>
        <translation>%1 o</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <source>: %1</source>
        <translation> : %1</translation>
    </message>
    <message>
        <source>%1: no disc in drive %2</source>
        <translation>%1 : pas de disque dans le lecteur %2</translation>
    </message>
    <message>
        <source>%1: no such file or directory</source>
        <translation>%1 : aucun fichier ou dossier de ce nom</translation>
    </message>
    <message>
        <source>the module gave no root item</source>
        <translation>le module n’a donné aucun élément racine</translation>
    </message>
    <message>
        <source>cannot list the drives</source>
        <translation>impossible de lister les lecteurs</translation>
    </message>
    <message>
        <source>%1: no such CD/DVD drive</source>
        <translation>%1 : aucun lecteur CD/DVD de ce nom</translation>
    </message>
    <message>
        <source>%1: not a directory</source>
        <translation>%1 : n’est pas un dossier</translation>
    </message>
    <message>
        <source>%1: cannot be listed</source>
        <translation>%1 : ne peut être listé</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>interrompu</translation>
    </message>
    <message>
        <source>not a file</source>
        <translation>n’est pas un fichier</translation>
    </message>
    <message>
        <source>cannot be opened</source>
        <translation>ne peut être ouvert</translation>
    </message>
    <message>
        <source>the read was refused or cancelled</source>
        <translation>la lecture a été refusée ou annulée</translation>
    </message>
    <message>
        <source>the disc&apos;s data ends before the file&apos;s recorded size</source>
        <translation>les données du disque s’arrêtent avant la taille enregistrée du fichier</translation>
    </message>
    <message>
        <source>changed while it was read</source>
        <translation>a changé pendant sa lecture</translation>
    </message>
    <message>
        <source>could not be written out</source>
        <translation>n’a pas pu être écrit</translation>
    </message>
    <message>
        <source>the path is not UTF-8 text</source>
        <translation>le chemin n’est pas du texte UTF-8</translation>
    </message>
    <message>
        <source>not a drive name (D: names one)</source>
        <translation>n’est pas un nom de lecteur (D: en est un)</translation>
    </message>
    <message>
        <source>not a drive; the branch holds only drives (D:, E:, ...)</source>
        <translation>n’est pas un lecteur ; la branche ne contient que des lecteurs (D:, E:, ...)</translation>
    </message>
    <message>
        <source>%1 is a drive of this machine: put its disc in by hand</source>
        <translation>%1 est un lecteur de cette machine : insérez son disque à la main</translation>
    </message>
    <message>
        <source>%1 is a drive of this machine: take its disc out by hand</source>
        <translation>%1 est un lecteur de cette machine : retirez son disque à la main</translation>
    </message>
    <message>
        <source>%1: not a drive this program attached</source>
        <translation>%1 : n’est pas un lecteur que ce programme a attaché</translation>
    </message>
    <message>
        <source>drive %1 already holds a disc: eject it first</source>
        <translation>le lecteur %1 contient déjà un disque : éjectez-le d’abord</translation>
    </message>
    <message>
        <source>no disc in drive %1</source>
        <translation>pas de disque dans le lecteur %1</translation>
    </message>
    <message>
        <source>expected D:=DIR[,label=TEXT] or D:=IMAGE[,label=TEXT]</source>
        <translation>D:=RÉP[,label=TEXTE] ou D:=IMAGE[,label=TEXTE] attendu</translation>
    </message>
    <message>
        <source>unknown setting %1= (there is label=)</source>
        <translation>réglage inconnu %1= (il y a label=)</translation>
    </message>
    <message>
        <source>no directory or image given for the disc</source>
        <translation>aucun dossier ni aucune image donnés pour le disque</translation>
    </message>
    <message>
        <source>the label is not UTF-8 text</source>
        <translation>l’étiquette n’est pas du texte UTF-8</translation>
    </message>
    <message>
        <source>%1 needs a value</source>
        <translation>%1 attend une valeur</translation>
    </message>
    <message>
        <source>--disc %1: %2</source>
        <translation>--disc %1 : %2</translation>
    </message>
    <message>
        <source>--disc: drive %1: is given twice</source>
        <translation>--disc : le lecteur %1: est donné deux fois</translation>
    </message>
    <message>
        <source>--lang %1: expected a language code such as fr or fr_CA</source>
        <translation>--lang %1 : un code de langue tel que fr ou fr_CA est attendu</translation>
    </message>
    <message>
        <source>--log needs a file name</source>
        <translation>--log attend un nom de fichier</translation>
    </message>
    <message>
        <source>--module needs a file name</source>
        <translation>--module attend un nom de fichier</translation>
    </message>
    <message>
        <source>--jobs %1: expected a number of files from 1 to %2</source>
        <translation>--jobs %1 : un nombre de fichiers de 1 à %2 est attendu</translation>
    </message>
    <message>
        <source>--eject-after-bytes %1: expected a number of bytes</source>
        <translation>--eject-after-bytes %1 : un nombre d’octets est attendu</translation>
    </message>
    <message>
        <source>unknown option %1</source>
        <translation>option inconnue %1</translation>
    </message>
    <message>
        <source>%1: not a directory or disc image</source>
        <translation>%1 : n’est ni un dossier ni une image de disque</translation>
    </message>
    <message>
        <source>%1: no such directory or disc image</source>
        <translation>%1 : aucun dossier ni image de disque de ce nom</translation>
    </message>
    <message>
        <source>--disc %1:=%2</source>
        <translation>--disc %1:=%2</translation>
    </message>
    <message>
        <source>--lang %1: no translation for it (there are: %2)</source>
        <translation>--lang %1 : pas de traduction dans cette langue (il y a : %2)</translation>
    </message>
    <message>
        <source>the machine&apos;s optical drives are left out: %1</source>
        <translation>les lecteurs optiques de la machine sont laissés de côté : %1</translation>
    </message>
    <message>
        <source>--log %1: %2</source>
        <translation>--log %1 : %2</translation>
    </message>
    <message>
        <source>%1: not writing through a symbolic link that leads nowhere</source>
        <translation>%1 : pas d’écriture à travers un lien symbolique qui ne mène nulle part</translation>
    </message>
    <message>
        <source>%1: no such directory</source>
        <translation>%1 : aucun dossier de ce nom</translation>
    </message>
    <message>
        <source>%1: is a directory</source>
        <translation>%1 : est un dossier</translation>
    </message>
    <message>
        <source>%1: cannot write beside it: %2</source>
        <translation>%1 : impossible d’écrire à côté : %2</translation>
    </message>
    <message>
        <source>%1: the directory made for it was moved or replaced; not copied</source>
        <translation>%1 : le dossier fait pour lui a été déplacé ou remplacé ; non copié</translation>
    </message>
    <message>
        <source>changed before the copy began</source>
        <translation>a changé avant le début de la copie</translation>
    </message>
    <message>
        <source>%1: the copy was not begun</source>
        <translation>%1 : la copie n’a pas été commencée</translation>
    </message>
    <message>
        <source>%1: %2; %1 may hold only part of the copy</source>
        <translation>%1 : %2 ; %1 peut ne contenir qu’une partie de la copie</translation>
    </message>
    <message>
        <source>%1: a file of that name appeared while the copy was made and is left as it is; the copy is kept as %2</source>
        <translation>%1 : un fichier de ce nom est apparu pendant la copie et reste tel quel ; la copie est gardée sous le nom %2</translation>
    </message>
    <message>
        <source>%1; nothing was written to %2</source>
        <translation>%1 ; rien n’a été écrit dans %2</translation>
    </message>
    <message>
        <source>%1; %2 got only part of it</source>
        <translation>%1 ; %2 n’en a reçu qu’une partie</translation>
    </message>
    <message>
        <source>%1; %2 is left as it was</source>
        <translation>%1 ; %2 reste tel qu’il était</translation>
    </message>
    <message>
        <source>%1; %2 was not written</source>
        <translation>%1 ; %2 n’a pas été écrit</translation>
    </message>
    <message>
        <source>cannot write in %1: %2</source>
        <translation>impossible d’écrire dans %1 : %2</translation>
    </message>
    <message>
        <source>%1: deeper than %2 directories; not copied</source>
        <translation>%1 : plus de %2 dossiers de profondeur ; non copié</translation>
    </message>
    <message>
        <source>%1: a name that cannot be written here</source>
        <translation>%1 : un nom qui ne peut être écrit ici</translation>
    </message>
    <message>
        <source>image %1</source>
        <translation>image %1</translation>
    </message>
    <message>
        <source>attached %1</source>
        <translation>attaché %1</translation>
    </message>
    <message>
        <source>%1 (image %2)</source>
        <translation>%1 (image %2)</translation>
    </message>
    <message>
        <source>%1 cannot be read from the disc in drive %2.</source>
        <translation>%1 ne peut pas être lu sur le disque du lecteur %2.</translation>
    </message>
</context>
</TS>
