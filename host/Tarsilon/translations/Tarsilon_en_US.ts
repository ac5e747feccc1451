<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>MainChrome</name>
    <message>
        <source>Fullscreen Enabled</source>
        <translation>Fullscreen Enabled</translation>
    </message>
    <message>
        <source>Press %1 to exit fullscreen.</source>
        <translation>Press %1 to exit fullscreen.</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>View</source>
        <translation>View</translation>
    </message>
    <message>
        <source>Open File...</source>
        <translation>Open File...</translation>
    </message>
    <message>
        <source>Open Folder...</source>
        <translation>Open Folder...</translation>
    </message>
    <message>
        <source>Open File (New Window)...</source>
        <translation>Open File (New Window)...</translation>
    </message>
    <message>
        <source>Open Folder (New Window)...</source>
        <translation>Open Folder (New Window)...</translation>
    </message>
    <message>
        <source>Clean View</source>
        <translation>Clean View</translation>
    </message>
    <message>
        <source>Hide canvas controls for an unobstructed view.</source>
        <translation>Hide canvas controls for an unobstructed view.</translation>
    </message>
    <message>
        <source>Status Bar</source>
        <translation>Status Bar</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>Full Screen</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>Open File</translation>
    </message>
</context>
<context>
    <name>TarsilonFilePolicy</name>
    <message>
        <source>Supported Files</source>
        <translation>Supported Files</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>All Files</translation>
    </message>
</context>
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
    <name>TarsilonHostWindow</name>
    <message numerus="yes">
        <source>%n Vespira download(s) are active. Quitting will pause transfers so they can resume next time. Downloads being verified or saved must finish before quitting.</source>
        <translation>
            <numerusform>%n Vespira download(s) are active. Quitting will pause transfers so they can resume next time. Downloads being verified or saved must finish before quitting.</numerusform>
            <numerusform>%n Vespira download(s) are active. Quitting will pause transfers so they can resume next time. Downloads being verified or saved must finish before quitting.</numerusform>
        </translation>
    </message>
    <message>
        <source>The current scene will be closed.</source>
        <translation>The current scene will be closed.</translation>
    </message>
    <message>
        <source>View Downloads</source>
        <translation>View Downloads</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Quit %1?</source>
        <translation>Quit %1?</translation>
    </message>
    <message>
        <source>Vespira Downloads Are Finishing</source>
        <translation>Vespira Downloads Are Finishing</translation>
    </message>
    <message>
        <source>Some downloads are being verified or saved. Please quit again after they finish.</source>
        <translation>Some downloads are being verified or saved. Please quit again after they finish.</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TarsilonMainPage</name>
    <message>
        <source>Replace Current Scene</source>
        <translation>Replace Current Scene</translation>
    </message>
    <message>
        <source>Drop here to replace current scene</source>
        <translation>Drop here to replace current scene</translation>
    </message>
    <message>
        <source>Open in New Window</source>
        <translation>Open in New Window</translation>
    </message>
    <message>
        <source>Drop here to open in new window</source>
        <translation>Drop here to open in new window</translation>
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
