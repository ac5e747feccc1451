<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>DataLoadProgressDialog</name>
    <message>
        <source>Loading Data</source>
        <translation>Loading Data</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Canceling...</source>
        <translation>Canceling...</translation>
    </message>
    <message>
        <source>Canceling data loading...</source>
        <translation>Canceling data loading...</translation>
    </message>
    <message>
        <source>Loading...</source>
        <translation>Loading...</translation>
    </message>
</context>
<context>
    <name>MainChrome</name>
    <message>
        <source>Coordinate System: %1</source>
        <translation>Coordinate System: %1</translation>
    </message>
    <message>
        <source>Coordinate System: Not Loaded</source>
        <translation>Coordinate System: Not Loaded</translation>
    </message>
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
    <message>
        <source>Cannot Open New Window</source>
        <translation>Cannot Open New Window</translation>
    </message>
    <message>
        <source>Please try again.</source>
        <translation>Please try again.</translation>
    </message>
    <message>
        <source>Previous Model Still Available</source>
        <translation>Previous Model Still Available</translation>
    </message>
    <message>
        <source>You can return to the previous model before loading new data.</source>
        <translation>You can return to the previous model before loading new data.</translation>
    </message>
    <message>
        <source>View Previous Model</source>
        <translation>View Previous Model</translation>
    </message>
    <message>
        <source>Loading Failed</source>
        <translation>Loading Failed</translation>
    </message>
    <message>
        <source>Loading Data</source>
        <translation>Loading Data</translation>
    </message>
    <message>
        <source>Loading continues in the background.</source>
        <translation>Loading continues in the background.</translation>
    </message>
    <message>
        <source>Model Loaded</source>
        <translation>Model Loaded</translation>
    </message>
    <message>
        <source>Model Loaded with Warnings</source>
        <translation>Model Loaded with Warnings</translation>
    </message>
    <message>
        <source>Loading Canceled</source>
        <translation>Loading Canceled</translation>
    </message>
    <message>
        <source>Render Settings Failed</source>
        <translation>Render Settings Failed</translation>
    </message>
    <message>
        <source>Render settings could not be applied and were restored.</source>
        <translation>Render settings could not be applied and were restored.</translation>
    </message>
    <message>
        <source>Render Settings Partially Applied</source>
        <translation>Render Settings Partially Applied</translation>
    </message>
    <message>
        <source>Canvas settings could not be applied and were restored.</source>
        <translation>Canvas settings could not be applied and were restored.</translation>
    </message>
    <message>
        <source>Data-specific settings could not be applied and were restored.</source>
        <translation>Data-specific settings could not be applied and were restored.</translation>
    </message>
</context>
<context>
    <name>ResourceCenterView</name>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
</context>
<context>
    <name>TarsilonDataOpenUserMessagePolicy</name>
    <message>
        <source>Cannot Start Loading</source>
        <translation>Cannot Start Loading</translation>
    </message>
    <message>
        <source>path is empty</source>
        <translation>path is empty</translation>
    </message>
    <message>
        <source>only one path can be loaded at a time</source>
        <translation>only one path can be loaded at a time</translation>
    </message>
    <message>
        <source>the selected path does not exist</source>
        <translation>the selected path does not exist</translation>
    </message>
    <message>
        <source>the selected path is too long. Please move the data to a shorter directory and try again</source>
        <translation>the selected path is too long. Please move the data to a shorter directory and try again</translation>
    </message>
    <message>
        <source>the selected file format is not supported</source>
        <translation>the selected file format is not supported</translation>
    </message>
    <message>
        <source>the selected folder does not contain a supported data file</source>
        <translation>the selected folder does not contain a supported data file</translation>
    </message>
    <message>
        <source>the selected folder contains multiple supported data files. Please select one file directly</source>
        <translation>the selected folder contains multiple supported data files. Please select one file directly</translation>
    </message>
    <message>
        <source>the viewer is not ready. Data cannot be loaded</source>
        <translation>the viewer is not ready. Data cannot be loaded</translation>
    </message>
    <message>
        <source>data is already loading. Please wait for the current task to finish</source>
        <translation>data is already loading. Please wait for the current task to finish</translation>
    </message>
    <message>
        <source>the data plugin could not be loaded</source>
        <translation>the data plugin could not be loaded</translation>
    </message>
    <message>
        <source>the selected data source is not supported or is invalid</source>
        <translation>the selected data source is not supported or is invalid</translation>
    </message>
    <message>
        <source>the data plugin failed to load the data</source>
        <translation>the data plugin failed to load the data</translation>
    </message>
    <message>
        <source>recent resources could not be updated</source>
        <translation>recent resources could not be updated</translation>
    </message>
    <message>
        <source>the initial viewer settings could not be applied</source>
        <translation>the initial viewer settings could not be applied</translation>
    </message>
    <message>
        <source>the data loading transaction is no longer available</source>
        <translation>the data loading transaction is no longer available</translation>
    </message>
    <message>
        <source>the loaded data could not be activated</source>
        <translation>the loaded data could not be activated</translation>
    </message>
    <message>
        <source>the selected folder format is not supported</source>
        <translation>the selected folder format is not supported</translation>
    </message>
    <message>
        <source>Data cannot be loaded, %1</source>
        <translation>Data cannot be loaded, %1</translation>
    </message>
    <message>
        <source>Data cannot be loaded, %1: %2</source>
        <translation>Data cannot be loaded, %1: %2</translation>
    </message>
    <message>
        <source>Data loading failed, %1</source>
        <translation>Data loading failed, %1</translation>
    </message>
    <message>
        <source>Data loading failed, %1: %2</source>
        <translation>Data loading failed, %1: %2</translation>
    </message>
    <message>
        <source>unknown reason</source>
        <translation>unknown reason</translation>
    </message>
</context>
<context>
    <name>TarsilonFilePolicy</name>
    <message>
        <source>3DGS</source>
        <translation>3DGS</translation>
    </message>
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
<context>
    <name>VespiraRegion</name>
    <message>
        <source>Custom</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>China</source>
        <translation>China</translation>
    </message>
    <message>
        <source>Europe</source>
        <translation>Europe</translation>
    </message>
    <message>
        <source>Japan</source>
        <translation>Japan</translation>
    </message>
    <message>
        <source>North America</source>
        <translation>North America</translation>
    </message>
</context>
<context>
    <name>UpdateCheckController</name>
    <message>
        <source>Auto-update configuration is incomplete. Please try again later.</source>
        <translation>Auto-update configuration is incomplete. Please try again later.</translation>
    </message>
    <message>
        <source>Automatic update initialization failed. Please try again later.</source>
        <translation>Automatic update initialization failed. Please try again later.</translation>
    </message>
    <message>
        <source>Version verification failed before installation. Please try again later.</source>
        <translation>Version verification failed before installation. Please try again later.</translation>
    </message>
    <message>
        <source>Network connection failed. Check your network and try again.</source>
        <translation>Network connection failed. Check your network and try again.</translation>
    </message>
    <message>
        <source>Failed to parse update information. Please try again later.</source>
        <translation>Failed to parse update information. Please try again later.</translation>
    </message>
    <message>
        <source>Failed to save the update package. Check disk space or permissions, then try again.</source>
        <translation>Failed to save the update package. Check disk space or permissions, then try again.</translation>
    </message>
    <message>
        <source>The update package size is incorrect. Please download it again.</source>
        <translation>The update package size is incorrect. Please download it again.</translation>
    </message>
    <message>
        <source>Update package verification failed. Please download it again.</source>
        <translation>Update package verification failed. Please download it again.</translation>
    </message>
    <message>
        <source>Failed to launch the update installer. Please try again later.</source>
        <translation>Failed to launch the update installer. Please try again later.</translation>
    </message>
    <message>
        <source>An error occurred during update. Please try again later.</source>
        <translation>An error occurred during update. Please try again later.</translation>
    </message>
    <message>
        <source>Failed to check for updates. Please try again later.</source>
        <translation>Failed to check for updates. Please try again later.</translation>
    </message>
    <message>
        <source>Update download failed. Check your network connection or disk space, then try again.</source>
        <translation>Update download failed. Check your network connection or disk space, then try again.</translation>
    </message>
    <message>
        <source>Please try again later.</source>
        <translation>Please try again later.</translation>
    </message>
    <message>
        <source>Update Failed</source>
        <translation>Update Failed</translation>
    </message>
    <message>
        <source>Update Downloaded</source>
        <translation>Update Downloaded</translation>
    </message>
    <message>
        <source>The new version is ready to install.</source>
        <translation>The new version is ready to install.</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Install</translation>
    </message>
    <message>
        <source>%1 is up to date</source>
        <translation>%1 is up to date</translation>
    </message>
    <message>
        <source>Cancel update download?</source>
        <translation>Cancel update download?</translation>
    </message>
    <message>
        <source>You can download it again later.</source>
        <translation>You can download it again later.</translation>
    </message>
    <message>
        <source>Install update?</source>
        <translation>Install update?</translation>
    </message>
    <message>
        <source>%1 will close during installation and restart automatically afterward.</source>
        <translation>%1 will close during installation and restart automatically afterward.</translation>
    </message>
</context>
<context>
    <name>UpdateTitleBarButton</name>
    <message>
        <source>New version available. Click to download.</source>
        <translation>New version available. Click to download.</translation>
    </message>
    <message>
        <source>Downloading update. Click to cancel.</source>
        <translation>Downloading update. Click to cancel.</translation>
    </message>
    <message>
        <source>Update download failed. Click to retry.</source>
        <translation>Update download failed. Click to retry.</translation>
    </message>
    <message>
        <source>Update downloaded. Click to install.</source>
        <translation>Update downloaded. Click to install.</translation>
    </message>
</context>
<context>
    <name>CommandBarOverlay</name>
    <message>
        <source>Choose how the loaded data is rendered.</source>
        <translation>Choose how the loaded data is rendered.</translation>
    </message>
    <message>
        <source>Orbit around a target point to inspect the model.</source>
        <translation>Orbit around a target point to inspect the model.</translation>
    </message>
    <message>
        <source>Fly through the model in first-person navigation.</source>
        <translation>Fly through the model in first-person navigation.</translation>
    </message>
    <message>
        <source>Press %1 to enter fullscreen.</source>
        <translation>Press “%1” to enter fullscreen.</translation>
    </message>
    <message>
        <source>Press %1 or %2 to exit fullscreen.</source>
        <translation>Press “%1” or “%2” to exit fullscreen.</translation>
    </message>
</context>
<context>
    <name>CommandBarController</name>
    <message>
        <source>Orbit</source>
        <translation>Orbit</translation>
    </message>
    <message>
        <source>Fly</source>
        <translation>Fly</translation>
    </message>
</context>
<context>
    <name>ToolBarOverlay</name>
    <message>
        <source>Lock Viewport Target</source>
        <translation>Lock Viewport Target</translation>
    </message>
    <message>
        <source>Orbit Current Position</source>
        <translation>Orbit Current Position</translation>
    </message>
    <message>
        <source>After loading data, lock the current viewport target for continuous orbit viewing.</source>
        <translation>After loading data, lock the current viewport target for continuous orbit viewing.</translation>
    </message>
    <message>
        <source>Unlock the current viewport target. Switch to orbit mode to use it.</source>
        <translation>Unlock the current viewport target. Switch to orbit mode to use it.</translation>
    </message>
    <message>
        <source>Lock the current viewport target for continuous orbit viewing. Switch to orbit mode to use it.</source>
        <translation>Lock the current viewport target for continuous orbit viewing. Switch to orbit mode to use it.</translation>
    </message>
    <message>
        <source>Press %1 to unlock the current viewport target.</source>
        <translation>Press %1 to unlock the current viewport target.</translation>
    </message>
    <message>
        <source>Press %1 to lock the current viewport target for continuous orbit viewing.</source>
        <translation>Press %1 to lock the current viewport target for continuous orbit viewing.</translation>
    </message>
    <message>
        <source>Rotation and zoom already use the viewport center; locking the viewport target is not needed.</source>
        <translation>Rotation and zoom already use the viewport center; locking the viewport target is not needed.</translation>
    </message>
    <message>
        <source>After loading data, use the current fly position as an orbit target.</source>
        <translation>After loading data, use the current fly position as an orbit target.</translation>
    </message>
    <message>
        <source>Use the current fly position as an orbit target, then return to orbit mode.</source>
        <translation>Use the current fly position as an orbit target, then return to orbit mode.</translation>
    </message>
    <message>
        <source>Use a fly position as an orbit target. Switch to fly mode and move to the target position first.</source>
        <translation>Use a fly position as an orbit target. Switch to fly mode and move to the target position first.</translation>
    </message>
</context>
<context>
    <name>ToolBarController</name>
    <message>
        <source>Viewport target locking is only available in orbit mode.</source>
        <translation>Viewport target locking is only available in orbit mode.</translation>
    </message>
    <message>
        <source>Viewport Target Locked</source>
        <translation>Viewport Target Locked</translation>
    </message>
    <message>
        <source>Viewport Target Unlocked</source>
        <translation>Viewport Target Unlocked</translation>
    </message>
</context>
<context>
    <name>FileNameOverlayButton</name>
    <message>
        <source>Open Containing Folder</source>
        <translation>Open Containing Folder</translation>
    </message>
</context>
<context>
    <name>NavigationGuideOverlay</name>
    <message>
        <source>Navigation Guide</source>
        <translation>Navigation Guide</translation>
    </message>
    <message>
        <source>Panel size</source>
        <translation>Panel size</translation>
    </message>
    <message>
        <source>Orbit Mode</source>
        <translation>Orbit Mode</translation>
    </message>
    <message>
        <source>Fly Mode</source>
        <translation>Fly Mode</translation>
    </message>
    <message>
        <source>Small (70%)</source>
        <translation>Small (70%)</translation>
    </message>
    <message>
        <source>Medium (80%)</source>
        <translation>Medium (80%)</translation>
    </message>
    <message>
        <source>Large (90%)</source>
        <translation>Large (90%)</translation>
    </message>
    <message>
        <source>Unpin shortcut panel</source>
        <translation>Unpin shortcut panel</translation>
    </message>
    <message>
        <source>Pin shortcut panel</source>
        <translation>Pin shortcut panel</translation>
    </message>
</context>
<context>
    <name>NavigationGuideController</name>
    <message>
        <source>Press %1 to hide the navigation guide.</source>
        <translation>Press %1 to hide the navigation guide.</translation>
    </message>
    <message>
        <source>Press %1 to show the navigation guide.</source>
        <translation>Press %1 to show the navigation guide.</translation>
    </message>
</context>
<context>
    <name>NavigationGuideAction</name>
    <message>
        <source>Drag left button</source>
        <translation>Drag left button</translation>
    </message>
    <message>
        <source>Rotate</source>
        <translation>Rotate</translation>
    </message>
    <message>
        <source>Drag right or middle button</source>
        <translation>Drag right or middle button</translation>
    </message>
    <message>
        <source>Pan</source>
        <translation>Pan</translation>
    </message>
    <message>
        <source>Scroll wheel</source>
        <translation>Scroll wheel</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Alt + scroll wheel</source>
        <translation>Alt + scroll wheel</translation>
    </message>
    <message>
        <source>Advance to pointer</source>
        <translation>Advance to pointer</translation>
    </message>
    <message>
        <source>Double-click left button</source>
        <translation>Double-click left button</translation>
    </message>
    <message>
        <source>Focus</source>
        <translation>Focus</translation>
    </message>
    <message>
        <source>Press L</source>
        <translation>Press L</translation>
    </message>
    <message>
        <source>Lock / unlock viewport target</source>
        <translation>Lock / unlock viewport target</translation>
    </message>
    <message>
        <source>Ctrl + scroll wheel</source>
        <translation>Ctrl + scroll wheel</translation>
    </message>
    <message>
        <source>Adjust zoom sensitivity</source>
        <translation>Adjust zoom sensitivity</translation>
    </message>
    <message>
        <source>Press Space</source>
        <translation>Press Space</translation>
    </message>
    <message>
        <source>Return home</source>
        <translation>Return home</translation>
    </message>
    <message>
        <source>W or Up: move forward</source>
        <translation>W or Up: move forward</translation>
    </message>
    <message>
        <source>S or Down: move backward</source>
        <translation>S or Down: move backward</translation>
    </message>
    <message>
        <source>A or Left: move left</source>
        <translation>A or Left: move left</translation>
    </message>
    <message>
        <source>D or Right: move right</source>
        <translation>D or Right: move right</translation>
    </message>
    <message>
        <source>Move the camera</source>
        <translation>Move the camera</translation>
    </message>
    <message>
        <source>Change direction</source>
        <translation>Change direction</translation>
    </message>
    <message>
        <source>Drag right button</source>
        <translation>Drag right button</translation>
    </message>
    <message>
        <source>Pan the view</source>
        <translation>Pan the view</translation>
    </message>
    <message>
        <source>Q: move down / E: move up</source>
        <translation>Q: move down / E: move up</translation>
    </message>
    <message>
        <source>Raise or lower the camera</source>
        <translation>Raise or lower the camera</translation>
    </message>
    <message>
        <source>Hold Shift</source>
        <translation>Hold Shift</translation>
    </message>
    <message>
        <source>Move faster</source>
        <translation>Move faster</translation>
    </message>
    <message>
        <source>Z: roll left / C: roll right</source>
        <translation>Z: roll left / C: roll right</translation>
    </message>
    <message>
        <source>Roll the view</source>
        <translation>Roll the view</translation>
    </message>
    <message>
        <source>Adjust movement speed</source>
        <translation>Adjust movement speed</translation>
    </message>
    <message>
        <source>Press R</source>
        <translation>Press R</translation>
    </message>
    <message>
        <source>Reset roll</source>
        <translation>Reset roll</translation>
    </message>
    <message>
        <source>Move the camera and target toward the pointer together while keeping their distance. Useful for passing through occluding geometry.</source>
        <translation>Move the camera and target toward the pointer together while keeping their distance. Useful for passing through occluding geometry.</translation>
    </message>
</context>
</TS>
