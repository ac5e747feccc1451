<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>TarsilonHost</name>
    <message>
        <source>Startup Failed</source>
        <translation>Startup Failed</translation>
    </message>
    <message>
        <source>Startup error reporting could not be initialized.</source>
        <translation>Startup error reporting could not be initialized.</translation>
    </message>
    <message>
        <source>Tarsilon could not start because a required module failed to initialize.</source>
        <translation>Tarsilon could not start because a required module failed to initialize.</translation>
    </message>
    <message>
        <source>Tarsilon could not show the main window.</source>
        <translation>Tarsilon could not show the main window.</translation>
    </message>
    <message>
        <source>Vespira downloads are being verified or saved. Try again after they finish.</source>
        <translation>Vespira downloads are being verified or saved. Try again after they finish.</translation>
    </message>
    <message>
        <source>Maintenance shutdown request accepted.</source>
        <translation>Maintenance shutdown request accepted.</translation>
    </message>
</context>
<context>
    <name>ZornaSplash</name>
    <message>
        <source>Initializing engine...</source>
        <translation>Initializing engine...</translation>
    </message>
</context>
</TS>
