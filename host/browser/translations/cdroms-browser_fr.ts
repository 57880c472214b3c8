<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>browser</name>
    <message>
        <source>Insert disc</source>
        <translation>Insérer le disque</translation>
    </message>
    <message>
        <source>Disc cannot be read</source>
        <translation>Disque illisible</translation>
    </message>
    <message>
        <source>&amp;Retry</source>
        <translation>&amp;Réessayer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>&amp;Skip</source>
        <translation>&amp;Passer</translation>
    </message>
    <message>
        <source>Skip &amp;all</source>
        <translation>&amp;Tout passer</translation>
    </message>
    <message>
        <source>Go on without this file</source>
        <translation>Continuer sans ce fichier</translation>
    </message>
    <message>
        <source>Go on without every file of this copy that cannot be read</source>
        <translation>Continuer sans aucun des fichiers de cette copie qui ne peuvent être lus</translation>
    </message>
</context>
<context>
    <name>browser::contents_model</name>
    <message>
        <source>Branch</source>
        <translation>Branche</translation>
    </message>
    <message>
        <source>CD/DVD drive</source>
        <translation>Lecteur CD/DVD</translation>
    </message>
    <message>
        <source>Directory</source>
        <translation>Dossier</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
    <message>
        <source>unreadable</source>
        <translation>illisible</translation>
    </message>
    <message>
        <source>%1 bytes</source>
        <translation>%1 octets</translation>
    </message>
    <message>
        <source>CD/DVD drive, no disc</source>
        <translation>Lecteur CD/DVD, sans disque</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Taille</translation>
    </message>
    <message>
        <source>Kind</source>
        <translation>Type</translation>
    </message>
</context>
<context>
    <name>browser::copy_dialog</name>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 h %2 min</translation>
    </message>
    <message>
        <source>%1 of %2</source>
        <translation>%1 sur %2</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>%1, %2, %3 left</source>
        <translation>%1, %2, %3 restantes</translation>
    </message>
    <message>
        <source>Copying</source>
        <translation>Copie</translation>
    </message>
    <message>
        <source>Copying %1
to %2</source>
        <translation>Copie de %1
vers %2</translation>
    </message>
    <message>
        <source>Looking over what to copy…</source>
        <translation>Examen de ce qu’il faut copier…</translation>
    </message>
    <message>
        <source>Cancelling…</source>
        <translation>Annulation…</translation>
    </message>
</context>
<context>
    <name>browser::main_window</name>
    <message>
        <source>Details</source>
        <translation>Détails</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>Kind:</source>
        <translation>Type :</translation>
    </message>
    <message>
        <source>Size:</source>
        <translation>Taille :</translation>
    </message>
    <message>
        <source>Drive:</source>
        <translation>Lecteur :</translation>
    </message>
    <message>
        <source>Label:</source>
        <translation>Étiquette :</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Journal</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Ouvrir</translation>
    </message>
    <message>
        <source>&amp;Save As…</source>
        <translation>&amp;Enregistrer sous…</translation>
    </message>
    <message>
        <source>Copy &amp;Path</source>
        <translation>Copier le &amp;chemin</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Affichage</translation>
    </message>
    <message>
        <source>&amp;Refresh</source>
        <translation>&amp;Actualiser</translation>
    </message>
    <message>
        <source>&amp;Drive</source>
        <translation>&amp;Lecteur</translation>
    </message>
    <message>
        <source>&amp;Eject</source>
        <translation>É&amp;jecter</translation>
    </message>
    <message>
        <source>&amp;Insert</source>
        <translation>&amp;Insérer</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>À &amp;propos</translation>
    </message>
    <message>
        <source>cannot be opened</source>
        <translation>ne peut pas être ouvert</translation>
    </message>
    <message>
        <source>%1 (%2 bytes)</source>
        <translation>%1 (%2 octets)</translation>
    </message>
    <message>
        <source>No disc</source>
        <translation>Aucun disque</translation>
    </message>
    <message>
        <source>(empty)</source>
        <translation>(vide)</translation>
    </message>
    <message>
        <source>CD/DVD drives browser</source>
        <translation>Navigateur des lecteurs CD/DVD</translation>
    </message>
    <message>
        <source>%1 %2 — %3</source>
        <translation>%1 %2 — %3</translation>
    </message>
    <message>
        <source>%1 — %2 %3 — %4</source>
        <translation>%1 — %2 %3 — %4</translation>
    </message>
    <message>
        <source>Save the directory as</source>
        <translation>Enregistrer le dossier sous</translation>
    </message>
    <message>
        <source>Save the file as</source>
        <translation>Enregistrer le fichier sous</translation>
    </message>
    <message>
        <source>Save As</source>
        <translation>Enregistrer sous</translation>
    </message>
    <message>
        <source>%1 already exists. Choose a new name for the copy of the directory.</source>
        <translation>%1 existe déjà. Choisissez un nouveau nom pour la copie du dossier.</translation>
    </message>
    <message>
        <source>%1 cannot be found on the disc any more.</source>
        <translation>%1 ne se trouve plus sur le disque.</translation>
    </message>
    <message>
        <source>The copy was cancelled; nothing was written.</source>
        <translation>La copie a été annulée ; rien n’a été écrit.</translation>
    </message>
    <message>
        <source>The copy failed.</source>
        <translation>La copie a échoué.</translation>
    </message>
    <message>
        <source>Copy failed: %1</source>
        <translation>Échec de la copie : %1</translation>
    </message>
    <message>
        <source>Copied.</source>
        <translation>Copié.</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>Impossible d’ouvrir %1 : %2</translation>
    </message>
    <message>
        <source>No application opens %1.</source>
        <translation>Aucune application n’ouvre %1.</translation>
    </message>
    <message>
        <source>Cannot make the copies to drag: %1</source>
        <translation>Impossible de faire les copies à glisser : %1</translation>
    </message>
    <message numerus="yes">
        <source>%n items</source>
        <translation>
            <numerusform>%n élément</numerusform>
            <numerusform>%n éléments</numerusform>
        </translation>
    </message>
    <message>
        <source>Copied %1 to the clipboard.</source>
        <translation>%1 copié dans le presse-papiers.</translation>
    </message>
    <message>
        <source>About cdroms-browser</source>
        <translation>À propos de cdroms-browser</translation>
    </message>
    <message>
        <source>cdroms-browser %1

Browse the CD/DVD drives and the files on their discs, and copy them out.</source>
        <translation>cdroms-browser %1

Parcourir les lecteurs CD/DVD et les fichiers de leurs disques, et les copier.</translation>
    </message>
    <message>
        <source>The disc is back in drive %1:.</source>
        <translation>Le disque est de retour dans le lecteur %1:.</translation>
    </message>
    <message>
        <source>The disc is out of drive %1:.</source>
        <translation>Le disque est sorti du lecteur %1:.</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>A copy is in progress. Stop it and quit? What it has copied so far is removed.</source>
        <translation>Une copie est en cours. L’arrêter et quitter ? Ce qu’elle a déjà copié est supprimé.</translation>
    </message>
    <message>
        <source>Stop the Copy and &amp;Quit</source>
        <translation>Arrêter la copie et &amp;quitter</translation>
    </message>
    <message>
        <source>&amp;Go On Copying</source>
        <translation>&amp;Continuer la copie</translation>
    </message>
    <message>
        <source>%1 — %2</source>
        <translation>%1 — %2</translation>
    </message>
    <message>
        <source>1 item</source>
        <translation>1 élément</translation>
    </message>
    <message>
        <source>%1 items</source>
        <translation>%1 éléments</translation>
    </message>
    <message>
        <source>Open &amp;Disc Image…</source>
        <translation>Ouvrir une &amp;image disque…</translation>
    </message>
    <message>
        <source>Insert I&amp;mage…</source>
        <translation>Insérer une i&amp;mage…</translation>
    </message>
    <message>
        <source>&amp;Details</source>
        <translation>&amp;Détails</translation>
    </message>
    <message>
        <source>&amp;Icons</source>
        <translation>&amp;Icônes</translation>
    </message>
    <message>
        <source>There are no CD/DVD drives.

File → Open Disc Image… (Ctrl+Shift+O) puts a disc image (ISO 9660, UDF) into a drive of its own; the machine&apos;s own drives appear here when it has any, and --disc D:=DIR attaches a directory as a disc.</source>
        <translation>Il n’y a aucun lecteur CD/DVD.

Fichier → Ouvrir une image disque… (Ctrl+Maj+O) met une image disque (ISO 9660, UDF) dans un lecteur à elle ; les lecteurs de la machine apparaissent ici quand elle en a, et --disc D:=RÉP attache un dossier comme disque.</translation>
    </message>
    <message>
        <source>Disc images (*.iso *.ISO *.iso9660 *.udf *.UDF *.img *.IMG);;All files (*)</source>
        <translation>Images disque (*.iso *.ISO *.iso9660 *.udf *.UDF *.img *.IMG);;Tous les fichiers (*)</translation>
    </message>
    <message>
        <source>Open Disc Image</source>
        <translation>Ouvrir une image disque</translation>
    </message>
    <message>
        <source>%1 is in drive %2 already.</source>
        <translation>%1 est déjà dans le lecteur %2.</translation>
    </message>
    <message>
        <source>every drive letter is taken</source>
        <translation>toutes les lettres de lecteur sont prises</translation>
    </message>
    <message>
        <source>%1 cannot be opened: %2</source>
        <translation>%1 ne peut pas être ouvert : %2</translation>
    </message>
    <message>
        <source>%1 is in drive %2 now.</source>
        <translation>%1 est maintenant dans le lecteur %2.</translation>
    </message>
    <message>
        <source>Insert a Disc Image into %1:</source>
        <translation>Insérer une image disque dans %1:</translation>
    </message>
    <message>
        <source>%1 cannot be put into drive %2: %3</source>
        <translation>%1 ne peut pas être mis dans le lecteur %2 : %3</translation>
    </message>
    <message>
        <source>Insert Disc Image</source>
        <translation>Insérer une image disque</translation>
    </message>
    <message>
        <source>The copy of %1 to %2 was cancelled; nothing was written.</source>
        <translation>La copie de %1 vers %2 a été annulée ; rien n’a été écrit.</translation>
    </message>
    <message>
        <source>Copied %1 to %2.</source>
        <translation>%1 copié vers %2.</translation>
    </message>
    <message>
        <source>1 entry the disc hides was not copied.</source>
        <translation>1 entrée que le disque cache n’a pas été copiée.</translation>
    </message>
    <message>
        <source>%1 entries the disc hides were not copied.</source>
        <translation>%1 entrées que le disque cache n’ont pas été copiées.</translation>
    </message>
    <message>
        <source>%1 files</source>
        <translation>%1 fichiers</translation>
    </message>
    <message>
        <source>Opened %1 with the desktop&apos;s application.</source>
        <translation>%1 ouvert avec l’application du bureau.</translation>
    </message>
    <message>
        <source>No thumbnails: %1</source>
        <translation>Pas de vignettes : %1</translation>
    </message>
    <message>
        <source>Save %1 into the folder</source>
        <translation>Enregistrer %1 dans le dossier</translation>
    </message>
    <message>
        <source>%1 already holds %2. Choose another folder; nothing was copied.</source>
        <translation>%1 contient déjà %2. Choisissez un autre dossier ; rien n’a été copié.</translation>
    </message>
    <message>
        <source>%1 of %2 selected (%3)</source>
        <translation>%1 sur %2 sélectionnés (%3)</translation>
    </message>
    <message>
        <source>Skipped: %1</source>
        <translation>Passé : %1</translation>
    </message>
    <message>
        <source>Files skipped</source>
        <translation>Fichiers passés</translation>
    </message>
    <message>
        <source>Copied %1 to %2 without 1 file that could not be read.</source>
        <translation>%1 copié vers %2 sans 1 fichier qui n’a pas pu être lu.</translation>
    </message>
    <message>
        <source>Copied %1 to %2 without %3 files that could not be read.</source>
        <translation>%1 copié vers %2 sans %3 fichiers qui n’ont pas pu être lus.</translation>
    </message>
    <message>
        <source>Copied; 1 file that could not be read was skipped.</source>
        <translation>Copié ; 1 fichier qui n’a pas pu être lu a été passé.</translation>
    </message>
    <message>
        <source>Copied; %1 files that could not be read were skipped.</source>
        <translation>Copié ; %1 fichiers qui n’ont pas pu être lus ont été passés.</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>et %1 de plus</translation>
    </message>
</context>
</TS>
