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
</context>
</TS>
