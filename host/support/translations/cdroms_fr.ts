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
</context>
</TS>
