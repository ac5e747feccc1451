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
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>Supported Results: %1</source>
        <translation>Supported Results: %1</translation>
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
            <numerusform>%n Vespira download is active. Quitting will pause transfers so they can resume next time. Downloads being verified or saved must finish before quitting.</numerusform>
            <numerusform>%n Vespira downloads are active. Quitting will pause transfers so they can resume next time. Downloads being verified or saved must finish before quitting.</numerusform>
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
    <name>ViewerCanvasController</name>
    <message>
        <source>Returned to Orbit Default View</source>
        <translation>Returned to Orbit Default View</translation>
    </message>
    <message>
        <source>Returned to Flight Default View</source>
        <translation>Returned to Flight Default View</translation>
    </message>
    <message>
        <source>Returned to Default View</source>
        <translation>Returned to Default View</translation>
    </message>
    <message>
        <source>Pitch Limit Applied</source>
        <translation>Pitch Limit Applied</translation>
    </message>
    <message>
        <source>Flight View Enabled</source>
        <translation>Flight View Enabled</translation>
    </message>
    <message>
        <source>View Adjusted to Current Mode Limits</source>
        <translation>View Adjusted to Current Mode Limits</translation>
    </message>
    <message>
        <source>Switched Mode and Restored Default View</source>
        <translation>Switched Mode and Restored Default View</translation>
    </message>
    <message>
        <source>Zoom Limit Reached</source>
        <translation>Zoom Limit Reached</translation>
    </message>
    <message>
        <source>Use %1.</source>
        <translation>Use “%1”.</translation>
    </message>
    <message>
        <source>Alt + mouse wheel</source>
        <translation>Alt + mouse wheel</translation>
    </message>
    <message>
        <source>Don&apos;t Remind Me</source>
        <translation>Don&apos;t Remind Me</translation>
    </message>
    <message>
        <source>Reminder Turned Off</source>
        <translation>Reminder Turned Off</translation>
    </message>
    <message>
        <source>Turn this reminder back on in %1.</source>
        <translation>Turn this reminder back on in “%1”.</translation>
    </message>
    <message>
        <source>Settings &gt; Operation &gt; Orbit Mode &gt; Zoom</source>
        <translation>Settings &gt; Operation &gt; Orbit Mode &gt; Zoom</translation>
    </message>
</context>
<context>
    <name>DataAdapterController</name>
    <message>
        <source>Preparing data...</source>
        <translation>Preparing data...</translation>
    </message>
    <message>
        <source>Loading initial data...</source>
        <translation>Loading initial data...</translation>
    </message>
    <message>
        <source>Loading view details...</source>
        <translation>Loading view details...</translation>
    </message>
    <message>
        <source>Loading data...</source>
        <translation>Loading data...</translation>
    </message>
    <message>
        <source>Data loading completed.</source>
        <translation>Data loading completed.</translation>
    </message>
    <message>
        <source>Data loading canceled.</source>
        <translation>Data loading canceled.</translation>
    </message>
</context>
<context>
    <name>ResourceCenterVespiraView</name>
    <message>
        <source>BELMO Raw Data</source>
        <translation>BELMO Raw Data</translation>
    </message>
    <message>
        <source>KORVA Raw Data</source>
        <translation>KORVA Raw Data</translation>
    </message>
    <message>
        <source>Image Modeling</source>
        <translation>Image Modeling</translation>
    </message>
    <message>
        <source>Point Cloud LAS</source>
        <translation>Point Cloud LAS</translation>
    </message>
    <message>
        <source>Orthophoto TIF</source>
        <translation>Orthophoto TIF</translation>
    </message>
    <message>
        <source>OSGB Model</source>
        <translation>OSGB Model</translation>
    </message>
    <message>
        <source>DSM</source>
        <translation>DSM</translation>
    </message>
    <message>
        <source>OBJ Model</source>
        <translation>OBJ Model</translation>
    </message>
    <message>
        <source>KORVA Realtime Point Cloud</source>
        <translation>KORVA Realtime Point Cloud</translation>
    </message>
    <message>
        <source>KORVA Refined Point Cloud</source>
        <translation>KORVA Refined Point Cloud</translation>
    </message>
    <message>
        <source>KORVA Modeling Result</source>
        <translation>KORVA Modeling Result</translation>
    </message>
    <message>
        <source>Panorama Result</source>
        <translation>Panorama Result</translation>
    </message>
    <message>
        <source>VARNEL</source>
        <translation>VARNEL</translation>
    </message>
    <message>
        <source>DEM</source>
        <translation>DEM</translation>
    </message>
    <message>
        <source>TOBLIN</source>
        <translation>TOBLIN</translation>
    </message>
    <message>
        <source>Vector Layer</source>
        <translation>Vector Layer</translation>
    </message>
    <message>
        <source>Volume Calculation</source>
        <translation>Volume Calculation</translation>
    </message>
    <message>
        <source>Volume Comparison</source>
        <translation>Volume Comparison</translation>
    </message>
    <message>
        <source>Enter your username and password.</source>
        <translation>Enter your username and password.</translation>
    </message>
    <message>
        <source>The username or password is incorrect.</source>
        <translation>The username or password is incorrect.</translation>
    </message>
    <message>
        <source>This sign-in method is not supported.</source>
        <translation>This sign-in method is not supported.</translation>
    </message>
    <message>
        <source>Account information could not be loaded. Try again later.</source>
        <translation>Account information could not be loaded. Try again later.</translation>
    </message>
    <message>
        <source>This account does not have access.</source>
        <translation>This account does not have access.</translation>
    </message>
    <message>
        <source>Too many sign-in attempts. Try again later.</source>
        <translation>Too many sign-in attempts. Try again later.</translation>
    </message>
    <message>
        <source>Sign-in was canceled. Try again.</source>
        <translation>Sign-in was canceled. Try again.</translation>
    </message>
    <message>
        <source>Sign-in timed out. Check your network and try again.</source>
        <translation>Sign-in timed out. Check your network and try again.</translation>
    </message>
    <message>
        <source>Sign-in could not be started. Try again later.</source>
        <translation>Sign-in could not be started. Try again later.</translation>
    </message>
    <message>
        <source>Network connection failed. Check your network and try again.</source>
        <translation>Network connection failed. Check your network and try again.</translation>
    </message>
    <message>
        <source>The server response is incomplete.</source>
        <translation>The server response is incomplete.</translation>
    </message>
    <message>
        <source>The server returned an invalid response. Try again later.</source>
        <translation>The server returned an invalid response. Try again later.</translation>
    </message>
    <message>
        <source>Vespira</source>
        <translation>Vespira</translation>
    </message>
    <message>
        <source>Use your Vespira account to browse projects, data sets, and results.</source>
        <translation>Use your Vespira account to browse projects, data sets, and results.</translation>
    </message>
    <message>
        <source>Search current folder</source>
        <translation>Search current folder</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>Organization</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>Data Set</source>
        <translation>Data Set</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Repair and Retry...</source>
        <translation>Repair and Retry...</translation>
    </message>
    <message>
        <source>Current Organization</source>
        <translation>Current Organization</translation>
    </message>
    <message numerus="yes">
        <source>%n Vespira organizations loaded.</source>
        <translation>
            <numerusform>%n Vespira organization loaded.</numerusform>
            <numerusform>%n Vespira organizations loaded.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n Vespira entries loaded.</source>
        <translation>
            <numerusform>%n Vespira entry loaded.</numerusform>
            <numerusform>%n Vespira entries loaded.</numerusform>
        </translation>
    </message>
    <message>
        <source>Reset column widths</source>
        <translation>Reset column widths</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Entry Type</source>
        <translation>Entry Type</translation>
    </message>
    <message>
        <source>Result Types</source>
        <translation>Result Types</translation>
    </message>
    <message>
        <source>Updated</source>
        <translation>Updated</translation>
    </message>
    <message>
        <source>Result Type</source>
        <translation>Result Type</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Cards</source>
        <translation>Cards</translation>
    </message>
    <message>
        <source>Card view</source>
        <translation>Card view</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>Table</translation>
    </message>
    <message>
        <source>Table view</source>
        <translation>Table view</translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation>Signing in...</translation>
    </message>
    <message>
        <source>Vespira account required.</source>
        <translation>Vespira account required.</translation>
    </message>
    <message>
        <source>No organization is available.</source>
        <translation>No organization is available.</translation>
    </message>
    <message>
        <source>Select a Vespira organization.</source>
        <translation>Select a Vespira organization.</translation>
    </message>
    <message>
        <source>Browse Vespira entries in the selected organization.</source>
        <translation>Browse Vespira entries in the selected organization.</translation>
    </message>
    <message>
        <source>Loading%1</source>
        <translation>Loading%1</translation>
    </message>
    <message>
        <source>This account does not have an available Vespira organization.</source>
        <translation>This account does not have an available Vespira organization.</translation>
    </message>
    <message>
        <source>Signing in%1</source>
        <translation>Signing in%1</translation>
    </message>
    <message>
        <source>Sign In to Browse Vespira</source>
        <translation>Sign In to Browse Vespira</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Sign In</translation>
    </message>
    <message>
        <source>No Vespira Organization</source>
        <translation>No Vespira Organization</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>No Entries in This Folder</source>
        <translation>No Entries in This Folder</translation>
    </message>
    <message>
        <source>Try another folder or refresh Vespira.</source>
        <translation>Try another folder or refresh Vespira.</translation>
    </message>
    <message>
        <source>No Entries Match the Current Filter</source>
        <translation>No Entries Match the Current Filter</translation>
    </message>
    <message>
        <source>Clear the search or adjust filters.</source>
        <translation>Clear the search or adjust filters.</translation>
    </message>
    <message>
        <source>Clear Filters</source>
        <translation>Clear Filters</translation>
    </message>
    <message>
        <source>Vespira Request Failed</source>
        <translation>Vespira Request Failed</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>Try Again</translation>
    </message>
    <message>
        <source>Sign In Again to Continue</source>
        <translation>Sign In Again to Continue</translation>
    </message>
    <message>
        <source>Your Vespira session has expired or needs verification.</source>
        <translation>Your Vespira session has expired or needs verification.</translation>
    </message>
    <message>
        <source>Signed in, but the password could not be saved.</source>
        <translation>Signed in, but the password could not be saved.</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Signed in as %1</translation>
    </message>
    <message>
        <source>Download Is Being Saved</source>
        <translation>Download Is Being Saved</translation>
    </message>
    <message>
        <source>Please try again after it finishes.</source>
        <translation>Please try again after it finishes.</translation>
    </message>
    <message>
        <source>Download tasks deleted</source>
        <translation>Download tasks deleted</translation>
    </message>
    <message numerus="yes">
        <source>%n task(s)</source>
        <translation>
            <numerusform>%n task</numerusform>
            <numerusform>%n tasks</numerusform>
        </translation>
    </message>
    <message>
        <source>Sign-in failed. Try again later.</source>
        <translation>Sign-in failed. Try again later.</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Downloaded</translation>
    </message>
</context>
<context>
    <name>VespiraDownloadFailurePolicy</name>
    <message>
        <source>The extraction component could not be loaded. Repair the installation and retry.</source>
        <translation>The extraction component could not be loaded. Repair the installation and retry.</translation>
    </message>
    <message>
        <source>No data file matching the selected format was found in the downloaded content.</source>
        <translation>No data file matching the selected format was found in the downloaded content.</translation>
    </message>
    <message>
        <source>The data file path is too long. Choose a shorter download folder path.</source>
        <translation>The data file path is too long. Choose a shorter download folder path.</translation>
    </message>
    <message>
        <source>Existing extracted items prevent the results from being saved. Retry to review a backup and repair plan.</source>
        <translation>Existing extracted items prevent the results from being saved. Retry to review a backup and repair plan.</translation>
    </message>
    <message>
        <source>The repair could not continue because the files or backup no longer match the confirmed plan. Existing files have been preserved. Collect the logs for diagnosis.</source>
        <translation>The repair could not continue because the files or backup no longer match the confirmed plan. Existing files have been preserved. Collect the logs for diagnosis.</translation>
    </message>
    <message>
        <source>Saving still failed after 3 automatic retries. Check access to the destination, then retry. If the problem persists, collect the logs for diagnosis.</source>
        <translation>Saving still failed after 3 automatic retries. Check access to the destination, then retry. If the problem persists, collect the logs for diagnosis.</translation>
    </message>
    <message>
        <source>The destination already contains an item with the same name. Check the existing files before retrying.</source>
        <translation>The destination already contains an item with the same name. Check the existing files before retrying.</translation>
    </message>
    <message>
        <source>This data is being prepared by another task. Wait for it to finish, then retry.</source>
        <translation>This data is being prepared by another task. Wait for it to finish, then retry.</translation>
    </message>
    <message>
        <source>The archive exceeds the supported extraction limits. Contact technical support.</source>
        <translation>The archive exceeds the supported extraction limits. Contact technical support.</translation>
    </message>
    <message>
        <source>There is not enough free disk space. Free up space and retry.</source>
        <translation>There is not enough free disk space. Free up space and retry.</translation>
    </message>
    <message>
        <source>The downloaded file failed its integrity check. Download it again.</source>
        <translation>The downloaded file failed its integrity check. Download it again.</translation>
    </message>
    <message>
        <source>Download Removal Failed</source>
        <translation>Download Removal Failed</translation>
    </message>
    <message>
        <source>Extraction Failed</source>
        <translation>Extraction Failed</translation>
    </message>
    <message>
        <source>File Verification Failed</source>
        <translation>File Verification Failed</translation>
    </message>
    <message>
        <source>Saving Results Failed</source>
        <translation>Saving Results Failed</translation>
    </message>
    <message>
        <source>Download Preparation Failed</source>
        <translation>Download Preparation Failed</translation>
    </message>
    <message>
        <source>Download Failed</source>
        <translation>Download Failed</translation>
    </message>
    <message>
        <source>Task Failed</source>
        <translation>Task Failed</translation>
    </message>
    <message>
        <source>Sign in again, then retry the download.</source>
        <translation>Sign in again, then retry the download.</translation>
    </message>
    <message>
        <source>The file is unavailable or access is not permitted. Refresh the list and try again.</source>
        <translation>The file is unavailable or access is not permitted. Refresh the list and try again.</translation>
    </message>
    <message>
        <source>The downloaded file could not be read or verified. Check local file access and retry verification.</source>
        <translation>The downloaded file could not be read or verified. Check local file access and retry verification.</translation>
    </message>
    <message>
        <source>Download data could not be removed. Retry removal to complete cleanup.</source>
        <translation>Download data could not be removed. Retry removal to complete cleanup.</translation>
    </message>
    <message>
        <source>The file was downloaded, but extraction could not be completed. Retry or collect diagnostics if the problem persists.</source>
        <translation>The file was downloaded, but extraction could not be completed. Retry or collect diagnostics if the problem persists.</translation>
    </message>
    <message>
        <source>The downloaded results could not be saved. Check the destination and retry.</source>
        <translation>The downloaded results could not be saved. Check the destination and retry.</translation>
    </message>
    <message>
        <source>The download could not be completed. Retry or collect diagnostics if the problem persists.</source>
        <translation>The download could not be completed. Retry or collect diagnostics if the problem persists.</translation>
    </message>
</context>
<context>
    <name>VespiraDownloadFolderNotification</name>
    <message>
        <source>Download Folder Unavailable</source>
        <translation>Download Folder Unavailable</translation>
    </message>
    <message>
        <source>Open Settings</source>
        <translation>Open Settings</translation>
    </message>
    <message>
        <source>Choose a Vespira download folder.</source>
        <translation>Choose a Vespira download folder.</translation>
    </message>
    <message>
        <source>The download folder is unavailable. Reconnect its storage or choose another folder in Settings.</source>
        <translation>The download folder is unavailable. Reconnect its storage or choose another folder in Settings.</translation>
    </message>
    <message>
        <source>Vespira cannot create the download folder. Open Settings and choose a writable folder.</source>
        <translation>Vespira cannot create the download folder. Open Settings and choose a writable folder.</translation>
    </message>
    <message>
        <source>Vespira cannot write to the download folder. Open Settings and choose another folder or check folder permissions.</source>
        <translation>Vespira cannot write to the download folder. Open Settings and choose another folder or check folder permissions.</translation>
    </message>
    <message>
        <source>The download folder does not have enough free space. Open Settings and choose another folder.</source>
        <translation>The download folder does not have enough free space. Open Settings and choose another folder.</translation>
    </message>
    <message>
        <source>Vespira cannot use the download folder. Open Settings and choose another folder.</source>
        <translation>Vespira cannot use the download folder. Open Settings and choose another folder.</translation>
    </message>
</context>
<context>
    <name>PrefsSheet</name>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
</context>
<context>
    <name>SettingPanel</name>
    <message>
        <source>Operation</source>
        <translation>Operation</translation>
    </message>
    <message>
        <source>Performance</source>
        <translation>Performance</translation>
    </message>
    <message>
        <source>Personalization</source>
        <translation>Personalization</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>Restore Defaults</translation>
    </message>
    <message>
        <source>Restore Current Page Defaults</source>
        <translation>Restore Current Page Defaults</translation>
    </message>
    <message>
        <source>Restore All Settings Defaults</source>
        <translation>Restore All Settings Defaults</translation>
    </message>
    <message>
        <source>Discard changes?</source>
        <translation>Discard changes?</translation>
    </message>
    <message>
        <source>You have unapplied changes, including skybox changes. If you leave now, pending skybox imports and removals will be discarded.</source>
        <translation>You have unapplied changes, including skybox changes. If you leave now, pending skybox imports and removals will be discarded.</translation>
    </message>
    <message>
        <source>You have unapplied changes. If you leave now, these changes will be discarded.</source>
        <translation>You have unapplied changes. If you leave now, these changes will be discarded.</translation>
    </message>
    <message>
        <source>Keep Editing</source>
        <translation>Keep Editing</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Discard</translation>
    </message>
    <message>
        <source>Default Values Restored for All Settings</source>
        <translation>Default Values Restored for All Settings</translation>
    </message>
    <message>
        <source>Default Values Restored for Current Page</source>
        <translation>Default Values Restored for Current Page</translation>
    </message>
    <message>
        <source>Language was not changed. Click %1 or %2 to take effect.</source>
        <translation>Language was not changed. Click %1 or %2 to take effect.</translation>
    </message>
    <message>
        <source>Click %1 or %2 to take effect.</source>
        <translation>Click %1 or %2 to take effect.</translation>
    </message>
</context>
<context>
    <name>SettingGeneralPage</name>
    <message>
        <source>Updates</source>
        <translation>Updates</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Check for Updates Automatically</source>
        <translation>Check for Updates Automatically</translation>
    </message>
    <message>
        <source>Current Version:</source>
        <translation>Current Version:</translation>
    </message>
    <message>
        <source>Update Status:</source>
        <translation>Update Status:</translation>
    </message>
    <message>
        <source>Open Update Log Folder</source>
        <translation>Open Update Log Folder</translation>
    </message>
    <message>
        <source>Interface Language</source>
        <translation>Interface Language</translation>
    </message>
    <message>
        <source>Not configured</source>
        <translation>Not configured</translation>
    </message>
    <message>
        <source>View third-party library notices, licenses, and related declaration files distributed with the product.</source>
        <translation>View third-party library notices, licenses, and related declaration files distributed with the product.</translation>
    </message>
    <message>
        <source>Open Third-Party Notices Folder</source>
        <translation>Open Third-Party Notices Folder</translation>
    </message>
    <message>
        <source>Check for Updates</source>
        <translation>Check for Updates</translation>
    </message>
    <message>
        <source>Checking</source>
        <translation>Checking</translation>
    </message>
    <message>
        <source>Ignore This Version</source>
        <translation>Ignore This Version</translation>
    </message>
    <message>
        <source>Show Again</source>
        <translation>Show Again</translation>
    </message>
</context>
<context>
    <name>SettingGeneralController</name>
    <message>
        <source>Checking...</source>
        <translation>Checking...</translation>
    </message>
    <message>
        <source>Already up to date</source>
        <translation>Already up to date</translation>
    </message>
    <message>
        <source>Ignored version %1</source>
        <translation>Ignored version %1</translation>
    </message>
    <message>
        <source>New version %1 found</source>
        <translation>New version %1 found</translation>
    </message>
    <message>
        <source>Show Again</source>
        <translation>Show Again</translation>
    </message>
    <message>
        <source>Ignore This Version</source>
        <translation>Ignore This Version</translation>
    </message>
    <message>
        <source>Language not changed</source>
        <translation>Language not changed</translation>
    </message>
    <message>
        <source>The interface language could not be switched. Your choice is kept; click Apply to try again.</source>
        <translation>The interface language could not be switched. Your choice is kept; click Apply to try again.</translation>
    </message>
</context>
<context>
    <name>TarsilonSystemMonitorText</name>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Frame Rate</source>
        <translation>Frame Rate</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>Memory</source>
        <translation>Memory</translation>
    </message>
    <message>
        <source>GPU</source>
        <translation>GPU</translation>
    </message>
    <message>
        <source>Show %1</source>
        <translation>Show %1</translation>
    </message>
    <message>
        <source>Enable Process-Level Monitoring</source>
        <translation>Enable Process-Level Monitoring</translation>
    </message>
    <message>
        <source>System CPU Usage</source>
        <translation>System CPU Usage</translation>
    </message>
    <message>
        <source>CPU Current Frequency</source>
        <translation>CPU Current Frequency</translation>
    </message>
    <message>
        <source>CPU Static Details</source>
        <translation>CPU Static Details</translation>
    </message>
    <message>
        <source>Current Process CPU Usage</source>
        <translation>Current Process CPU Usage</translation>
    </message>
    <message>
        <source>System Memory Usage</source>
        <translation>System Memory Usage</translation>
    </message>
    <message>
        <source>Current Process Memory Usage</source>
        <translation>Current Process Memory Usage</translation>
    </message>
    <message>
        <source>GPU Usage</source>
        <translation>GPU Usage</translation>
    </message>
    <message>
        <source>Total GPU Memory</source>
        <translation>Total GPU Memory</translation>
    </message>
    <message>
        <source>Dedicated / Shared GPU Memory</source>
        <translation>Dedicated / Shared GPU Memory</translation>
    </message>
    <message>
        <source>Current Process GPU Memory</source>
        <translation>Current Process GPU Memory</translation>
    </message>
    <message>
        <source>Performance &amp; Monitoring</source>
        <translation>Performance Monitor</translation>
    </message>
    <message>
        <source>Real-time Status</source>
        <translation>Real-time Status</translation>
    </message>
    <message>
        <source>Model</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>System CPU</source>
        <translation>System CPU</translation>
    </message>
    <message>
        <source>Current Frequency</source>
        <translation>Current Frequency</translation>
    </message>
    <message>
        <source>Base Frequency</source>
        <translation>Base Frequency</translation>
    </message>
    <message>
        <source>Cores / Logical Processors</source>
        <translation>Cores / Logical Processors</translation>
    </message>
    <message>
        <source>Current Process CPU</source>
        <translation>Current Process CPU</translation>
    </message>
    <message>
        <source>System Memory</source>
        <translation>System Memory</translation>
    </message>
    <message>
        <source>Current Process Memory</source>
        <translation>Current Process Memory</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>Usage</source>
        <translation>Usage</translation>
    </message>
    <message>
        <source>Dedicated GPU</source>
        <translation>Dedicated GPU</translation>
    </message>
    <message>
        <source>Shared GPU</source>
        <translation>Shared GPU</translation>
    </message>
    <message>
        <source>Current Process GPU</source>
        <translation>Current Process GPU</translation>
    </message>
    <message>
        <source>(Active)</source>
        <translation>(Active)</translation>
    </message>
</context>
<context>
    <name>AssetLobby</name>
    <message>
        <source>Preparing data...</source>
        <translation>Preparing data...</translation>
    </message>
    <message>
        <source>Model already open</source>
        <translation>Model already open</translation>
    </message>
    <message>
        <source>Model loaded, but the preview thumbnail could not be prepared.</source>
        <translation>Model loaded, but the preview thumbnail could not be prepared.</translation>
    </message>
    <message>
        <source>Model loaded, but the viewer state could not be finalized.</source>
        <translation>Model loaded, but the viewer state could not be finalized.</translation>
    </message>
    <message>
        <source>Preparing preview...</source>
        <translation>Preparing preview...</translation>
    </message>
    <message>
        <source>Completing opening...</source>
        <translation>Completing opening...</translation>
    </message>
    <message>
        <source>Opening completed.</source>
        <translation>Opening completed.</translation>
    </message>
    <message>
        <source>Rendering readiness timed out. The model is available, but some view details may continue loading.</source>
        <translation>Rendering readiness timed out. The model is available, but some view details may continue loading.</translation>
    </message>
</context>
<context>
    <name>ResourceCenterNavigation</name>
    <message>
        <source>Home</source>
        <translation>Home</translation>
    </message>
</context>
<context>
    <name>ResourceCenterDisplayFormatter</name>
    <message>
        <source>Model</source>
        <translation>Model</translation>
    </message>
    <message>
        <source>Just now</source>
        <translation>Just now</translation>
    </message>
    <message>
        <source>%1 minutes ago</source>
        <translation>%1 minutes ago</translation>
    </message>
    <message>
        <source>Today %1</source>
        <translation>Today %1</translation>
    </message>
    <message>
        <source>Yesterday %1</source>
        <translation>Yesterday %1</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>%1 days ago</translation>
    </message>
    <message>
        <source>%1 weeks ago</source>
        <translation>%1 weeks ago</translation>
    </message>
    <message>
        <source>Opened %1</source>
        <translation>Opened %1</translation>
    </message>
</context>
<context>
    <name>ResourceCenterCardViewModel</name>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>More</source>
        <translation>More</translation>
    </message>
    <message>
        <source>Open in new window</source>
        <translation>Open in new window</translation>
    </message>
    <message>
        <source>Open containing folder</source>
        <translation>Open containing folder</translation>
    </message>
    <message>
        <source>Remove from recent</source>
        <translation>Remove from recent</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Pause download</source>
        <translation>Pause download</translation>
    </message>
    <message>
        <source>Resume download</source>
        <translation>Resume download</translation>
    </message>
    <message>
        <source>Stop download</source>
        <translation>Stop download</translation>
    </message>
    <message>
        <source>Retry download</source>
        <translation>Retry download</translation>
    </message>
    <message>
        <source>Delete download</source>
        <translation>Delete download</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>Vespira Local</source>
        <translation>Vespira Local</translation>
    </message>
    <message>
        <source>Missing</source>
        <translation>Missing</translation>
    </message>
    <message>
        <source>Needs Download</source>
        <translation>Needs Download</translation>
    </message>
    <message>
        <source>No Permission</source>
        <translation>No Permission</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>Deleted</translation>
    </message>
    <message>
        <source>Unavailable</source>
        <translation>Unavailable</translation>
    </message>
    <message>
        <source>Current</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>Calculating</source>
        <translation>Calculating</translation>
    </message>
    <message>
        <source>Size unavailable</source>
        <translation>Size unavailable</translation>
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
    <message>
        <source>Cannot Open Folder</source>
        <translation>Cannot Open Folder</translation>
    </message>
    <message>
        <source>No program for opening folders is set up on this computer. The folder is %1.</source>
        <translation>No program for opening folders is set up on this computer. The folder is %1.</translation>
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
<context>
    <name>SystemMonitorController</name>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
</context>
<context>
    <name>ResourceCenterHomeView</name>
    <message>
        <source>A selected model is currently open. Open another model before removing it from recent.</source>
        <translation>A selected model is currently open. Open another model before removing it from recent.</translation>
    </message>
    <message>
        <source>Ascending</source>
        <translation>Ascending</translation>
    </message>
    <message>
        <source>Card view</source>
        <translation>Card view</translation>
    </message>
    <message>
        <source>Cards</source>
        <translation>Cards</translation>
    </message>
    <message>
        <source>Descending</source>
        <translation>Descending</translation>
    </message>
    <message>
        <source>Filter by name, type, format, source, and location.</source>
        <translation>Filter by name, type, format, source, and location.</translation>
    </message>
    <message>
        <source>Largest first</source>
        <translation>Largest first</translation>
    </message>
    <message>
        <source>Loading recent models%1</source>
        <translation>Loading recent models%1</translation>
    </message>
    <message>
        <source>Local and Vespira models will appear here once loaded successfully.</source>
        <translation>Local and Vespira models will appear here once loaded successfully.</translation>
    </message>
    <message>
        <source>Recent models could not be read. They are kept, and are read again when the viewer next starts.</source>
        <translation>Recent models could not be read. They are kept, and are read again when the viewer next starts.</translation>
    </message>
    <message>
        <source>Local</source>
        <translation>Local</translation>
    </message>
    <message>
        <source>Newest first</source>
        <translation>Newest first</translation>
    </message>
    <message>
        <source>No local folder is available for this item.</source>
        <translation>No local folder is available for this item.</translation>
    </message>
    <message>
        <source>No recent models match the current search. Clear the search to show all recent models.</source>
        <translation>No recent models match the current search. Clear the search to show all recent models.</translation>
    </message>
    <message>
        <source>Oldest first</source>
        <translation>Oldest first</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>Open containing folder</source>
        <translation>Open containing folder</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Recent Models</source>
        <translation>Recent Models</translation>
    </message>
    <message>
        <source>Remove %1 selected models from recent</source>
        <translation>Remove %1 selected models from recent</translation>
    </message>
    <message>
        <source>Remove from recent</source>
        <translation>Remove from recent</translation>
    </message>
    <message>
        <source>Remove selected model from recent</source>
        <translation>Remove selected model from recent</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Search recent models</source>
        <translation>Search recent models</translation>
    </message>
    <message>
        <source>See in 3D. Walk right in.</source>
        <translation>See in 3D. Walk right in.</translation>
    </message>
    <message>
        <source>Select recent models to remove</source>
        <translation>Select recent models to remove</translation>
    </message>
    <message>
        <source>Smallest first</source>
        <translation>Smallest first</translation>
    </message>
    <message>
        <source>Sort recent models: %1</source>
        <translation>Sort recent models: %1</translation>
    </message>
    <message>
        <source>Table view</source>
        <translation>Table view</translation>
    </message>
    <message>
        <source>Table</source>
        <translation>Table</translation>
    </message>
    <message>
        <source>This model is currently open. Open another model before removing it from recent.</source>
        <translation>This model is currently open. Open another model before removing it from recent.</translation>
    </message>
    <message>
        <source>Vespira Local</source>
        <translation>Vespira Local</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>Last Opened</source>
        <translation>Last Opened</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Path</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>Source</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Hide file drop area</source>
        <translation>Hide file drop area</translation>
    </message>
    <message>
        <source>Show file drop area</source>
        <translation>Show file drop area</translation>
    </message>
    <message>
        <source>Reset column widths</source>
        <translation>Reset column widths</translation>
    </message>
    <message>
        <source>Open in new window</source>
        <translation>Open in new window</translation>
    </message>
    <message>
        <source>Open Containing Folder</source>
        <translation>Open Containing Folder</translation>
    </message>
    <message>
        <source>Removed from recent</source>
        <translation>Removed from recent</translation>
    </message>
    <message>
        <source>%1 models</source>
        <translation>%1 models</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Cannot Open File Location</source>
        <translation>Cannot Open File Location</translation>
    </message>
    <message>
        <source>The folder for %1 could not be opened.</source>
        <translation>The folder for %1 could not be opened.</translation>
    </message>
    <message>
        <source>Remove from Recent Failed</source>
        <translation>Remove from Recent Failed</translation>
    </message>
    <message>
        <source>Restore to Recent Failed</source>
        <translation>Restore to Recent Failed</translation>
    </message>
    <message>
        <source>The list was reloaded.</source>
        <translation>The list was reloaded.</translation>
    </message>
    <message>
        <source>Local Data Not Found</source>
        <translation>Local Data Not Found</translation>
    </message>
    <message>
        <source>File Not Found</source>
        <translation>File Not Found</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no longer available at its saved location. Choose its new location or remove this item from Recent Models.</source>
        <translation>&quot;%1&quot; is no longer available at its saved location. Choose its new location or remove this item from Recent Models.</translation>
    </message>
    <message>
        <source>The local data for &quot;%1&quot; is no longer available at its saved location. You can download it again or remove this item from Recent Models.</source>
        <translation>The local data for &quot;%1&quot; is no longer available at its saved location. You can download it again or remove this item from Recent Models.</translation>
    </message>
    <message>
        <source>The local data for &quot;%1&quot; is no longer available at its saved location. You can remove this item from Recent Models.</source>
        <translation>The local data for &quot;%1&quot; is no longer available at its saved location. You can remove this item from Recent Models.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Remove from Recent</source>
        <translation>Remove from Recent</translation>
    </message>
    <message>
        <source>Choose New Location...</source>
        <translation>Choose New Location...</translation>
    </message>
    <message>
        <source>Choose New Location</source>
        <translation>Choose New Location</translation>
    </message>
    <message>
        <source>Download Again</source>
        <translation>Download Again</translation>
    </message>
    <message>
        <source>Download Again Unavailable</source>
        <translation>Download Again Unavailable</translation>
    </message>
    <message>
        <source>Vespira is currently unavailable. The item remains in Recent Models.</source>
        <translation>Vespira is currently unavailable. The item remains in Recent Models.</translation>
    </message>
    <message>
        <source>The folder is %1.</source>
        <translation>The folder is %1.</translation>
    </message>
</context>
<context>
    <name>SectionPlaneStateController</name>
    <message>
        <source>Elevation Minimum Reached</source>
        <translation>Elevation Minimum Reached</translation>
    </message>
    <message>
        <source>Elevation Maximum Reached</source>
        <translation>Elevation Maximum Reached</translation>
    </message>
</context>
<context>
    <name>SpeedAdjustController</name>
    <message>
        <source>Zoom sensitivity %1</source>
        <translation>Zoom sensitivity %1</translation>
    </message>
    <message>
        <source>Keyboard fine movement speed (actual) %1 m/s</source>
        <translation>Keyboard fine movement speed (actual) %1 m/s</translation>
    </message>
    <message>
        <source>Keyboard fine movement speed (adaptive) %1</source>
        <translation>Keyboard fine movement speed (adaptive) %1</translation>
    </message>
</context>
<context>
    <name>SettingOperationPage</name>
    <message>
        <source>Controls how mouse vertical dragging changes the camera pitch. Horizontal rotation is not affected.</source>
        <translation>Controls how mouse vertical dragging changes the camera pitch. Horizontal rotation is not affected.</translation>
    </message>
    <message>
        <source>Follows Drag Direction</source>
        <translation>Follows Drag Direction</translation>
    </message>
    <message>
        <source>Uses the normal response so the drag direction and camera pitch response stay consistent.</source>
        <translation>Uses the normal response so the drag direction and camera pitch response stay consistent.</translation>
    </message>
    <message>
        <source>Reverses Drag Direction</source>
        <translation>Reverses Drag Direction</translation>
    </message>
    <message>
        <source>Swaps the upward and downward drag response.</source>
        <translation>Swaps the upward and downward drag response.</translation>
    </message>
    <message>
        <source>Choose how the camera moves and updates the view center after double-clicking a picked point in orbit mode.</source>
        <translation>Choose how the camera moves and updates the view center after double-clicking a picked point in orbit mode.</translation>
    </message>
    <message>
        <source>View Plane Focus</source>
        <translation>View Plane Focus</translation>
    </message>
    <message>
        <source>Moves the camera within the current view plane and uses the picked point as the new center.</source>
        <translation>Moves the camera within the current view plane and uses the picked point as the new center.</translation>
    </message>
    <message>
        <source>Equal Distance Focus</source>
        <translation>Equal Distance Focus</translation>
    </message>
    <message>
        <source>Moves the camera and center together to keep the current distance and direction.</source>
        <translation>Moves the camera and center together to keep the current distance and direction.</translation>
    </message>
    <message>
        <source>Look-at Focus</source>
        <translation>Look-at Focus</translation>
    </message>
    <message>
        <source>Keeps the camera position and turns toward the picked point.</source>
        <translation>Keeps the camera position and turns toward the picked point.</translation>
    </message>
    <message>
        <source>Limits camera pitch so the view does not pass over the straight-up or straight-down direction and flip. Horizontal rotation is not affected.</source>
        <translation>Limits camera pitch so the view does not pass over the straight-up or straight-down direction and flip. Horizontal rotation is not affected.</translation>
    </message>
    <message>
        <source>Fit to Scene</source>
        <translation>Fit to Scene</translation>
    </message>
    <message>
        <source>Use Actual Speed</source>
        <translation>Use Actual Speed</translation>
    </message>
    <message>
        <source>Speed:</source>
        <translation>Speed:</translation>
    </message>
    <message>
        <source> m/s</source>
        <translation> m/s</translation>
    </message>
    <message>
        <source>Min:</source>
        <translation>Min:</translation>
    </message>
    <message>
        <source>Max:</source>
        <translation>Max:</translation>
    </message>
    <message>
        <source>Show Operation Anchors</source>
        <translation>Show Operation Anchors</translation>
    </message>
    <message>
        <source>Operation Aids</source>
        <translation>Operation Aids</translation>
    </message>
    <message>
        <source>Visual Feedback</source>
        <translation>Visual Feedback</translation>
    </message>
    <message>
        <source>Shows operation anchors used by orbit and fly navigation.</source>
        <translation>Shows operation anchors used by orbit and fly navigation.</translation>
    </message>
    <message>
        <source>Limit Pitch Range</source>
        <translation>Limit Pitch Range</translation>
    </message>
    <message>
        <source>Keep rotation feel consistent at any distance</source>
        <translation>Keep rotation feel consistent at any distance</translation>
    </message>
    <message>
        <source>Keep zoom feel consistent at any distance</source>
        <translation>Keep zoom feel consistent at any distance</translation>
    </message>
    <message>
        <source>Show Zoom Limit Reminder</source>
        <translation>Show Zoom Limit Reminder</translation>
    </message>
    <message>
        <source>Orbit Mode</source>
        <translation>Orbit Mode</translation>
    </message>
    <message>
        <source>Rotation</source>
        <translation>Rotation</translation>
    </message>
    <message>
        <source>Camera Pitch Direction</source>
        <translation>Camera Pitch Direction</translation>
    </message>
    <message>
        <source>Rotation Center</source>
        <translation>Rotation Center</translation>
    </message>
    <message>
        <source>Choose whether rotation uses the mouse position or the viewport center.</source>
        <translation>Choose whether rotation uses the mouse position or the viewport center.</translation>
    </message>
    <message>
        <source>Mouse Point</source>
        <translation>Mouse Point</translation>
    </message>
    <message>
        <source>Viewport Center</source>
        <translation>Viewport Center</translation>
    </message>
    <message>
        <source>Rotation Sensitivity</source>
        <translation>Rotation Sensitivity</translation>
    </message>
    <message>
        <source>Zoom</source>
        <translation>Zoom</translation>
    </message>
    <message>
        <source>Mouse Wheel Zoom Direction</source>
        <translation>Mouse Wheel Zoom Direction</translation>
    </message>
    <message>
        <source>Forward Zooms In</source>
        <translation>Forward Zooms In</translation>
    </message>
    <message>
        <source>Forward Zooms Out</source>
        <translation>Forward Zooms Out</translation>
    </message>
    <message>
        <source>Zoom Center</source>
        <translation>Zoom Center</translation>
    </message>
    <message>
        <source>Choose whether zooming uses the mouse position or the viewport center.</source>
        <translation>Choose whether zooming uses the mouse position or the viewport center.</translation>
    </message>
    <message>
        <source>Zoom Sensitivity</source>
        <translation>Zoom Sensitivity</translation>
    </message>
    <message>
        <source>When selected, a reminder appears when orbit zoom cannot move closer and suggests using Alt + mouse wheel to move forward. When cleared, this reminder is not shown.</source>
        <translation>When selected, a reminder appears when orbit zoom cannot move closer and suggests using Alt + mouse wheel to move forward. When cleared, this reminder is not shown.</translation>
    </message>
    <message>
        <source>Other</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>Double-click Focus</source>
        <translation>Double-click Focus</translation>
    </message>
    <message>
        <source>Keep Height While Panning</source>
        <translation>Keep Height While Panning</translation>
    </message>
    <message>
        <source>Fly Mode</source>
        <translation>Fly Mode</translation>
    </message>
    <message>
        <source>Pan</source>
        <translation>Pan</translation>
    </message>
    <message>
        <source>When enabled, forward/backward and left/right panning keeps the current height and moves on a horizontal plane. When disabled, panning follows the camera direction and may rise or descend.</source>
        <translation>When enabled, forward/backward and left/right panning keeps the current height and moves on a horizontal plane. When disabled, panning follows the camera direction and may rise or descend.</translation>
    </message>
    <message>
        <source>Mouse Wheel Forward Direction</source>
        <translation>Mouse Wheel Forward Direction</translation>
    </message>
    <message>
        <source>Set whether scrolling the mouse wheel forward moves forward or backward.</source>
        <translation>Set whether scrolling the mouse wheel forward moves forward or backward.</translation>
    </message>
    <message>
        <source>Wheel Forward Moves Forward</source>
        <translation>Wheel Forward Moves Forward</translation>
    </message>
    <message>
        <source>Wheel Forward Moves Backward</source>
        <translation>Wheel Forward Moves Backward</translation>
    </message>
    <message>
        <source>Acceleration Multiplier</source>
        <translation>Acceleration Multiplier</translation>
    </message>
    <message>
        <source>Speed multiplier used while holding the acceleration key.</source>
        <translation>Speed multiplier used while holding the acceleration key.</translation>
    </message>
    <message>
        <source>Keyboard Movement Speed</source>
        <translation>Keyboard Movement Speed</translation>
    </message>
    <message>
        <source>Set the fine movement speed used by WASD and arrow-key navigation. Fit to Scene adjusts speed based on current scene size; Use Actual Speed uses the specified m/s value.</source>
        <translation>Set the fine movement speed used by WASD and arrow-key navigation. Fit to Scene adjusts speed based on current scene size; Use Actual Speed uses the specified m/s value.</translation>
    </message>
    <message>
        <source>Wheel Movement Speed</source>
        <translation>Wheel Movement Speed</translation>
    </message>
    <message>
        <source>Set the fast movement speed used by mouse-wheel forward/backward navigation. Fit to Scene adjusts speed based on current scene size; Use Actual Speed uses the specified m/s value.</source>
        <translation>Set the fast movement speed used by mouse-wheel forward/backward navigation. Fit to Scene adjusts speed based on current scene size; Use Actual Speed uses the specified m/s value.</translation>
    </message>
    <message>
        <source>%1 m/s</source>
        <translation>%1 m/s</translation>
    </message>
    <message>
        <source>Invalid range</source>
        <translation>Invalid range</translation>
    </message>
</context>
<context>
    <name>SettingPersonalizationController</name>
    <message>
        <source>Skybox Changes Not Applied</source>
        <translation>Skybox Changes Not Applied</translation>
    </message>
    <message>
        <source>Some files could not be processed. Check the selected images and try again.</source>
        <translation>Some files could not be processed. Check the selected images and try again.</translation>
    </message>
    <message>
        <source>Skybox Unavailable</source>
        <translation>Skybox Unavailable</translation>
    </message>
    <message>
        <source>The selected item no longer exists.</source>
        <translation>The selected item no longer exists.</translation>
    </message>
    <message>
        <source>Skybox Resources Removed</source>
        <translation>Skybox Resources Removed</translation>
    </message>
    <message>
        <source>Some resources were incomplete.</source>
        <translation>Some resources were incomplete.</translation>
    </message>
    <message>
        <source>Delete Skybox Failed</source>
        <translation>Delete Skybox Failed</translation>
    </message>
    <message>
        <source>Skybox Removed</source>
        <translation>Skybox Removed</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Restore Skybox Failed</source>
        <translation>Restore Skybox Failed</translation>
    </message>
    <message>
        <source>You can save up to %1 custom skyboxes. Delete an existing skybox before restoring this one.</source>
        <translation>You can save up to %1 custom skyboxes. Delete an existing skybox before restoring this one.</translation>
    </message>
    <message>
        <source>Rename Skybox Failed</source>
        <translation>Rename Skybox Failed</translation>
    </message>
    <message>
        <source>Please enter a name.</source>
        <translation>Please enter a name.</translation>
    </message>
    <message>
        <source>An item with this name already exists.</source>
        <translation>An item with this name already exists.</translation>
    </message>
    <message>
        <source>Skybox Removed with Warnings</source>
        <translation>Skybox Removed with Warnings</translation>
    </message>
    <message>
        <source>Some local files could not be deleted.</source>
        <translation>Some local files could not be deleted.</translation>
    </message>
</context>
<context>
    <name>SettingPersonalizationPage</name>
    <message>
        <source>Red</source>
        <translation>Red</translation>
    </message>
    <message>
        <source>Orange</source>
        <translation>Orange</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Yellow</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Green</translation>
    </message>
    <message>
        <source>Cyan</source>
        <translation>Cyan</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blue</translation>
    </message>
    <message>
        <source>Purple</source>
        <translation>Purple</translation>
    </message>
    <message>
        <source>The selected image no longer exists.</source>
        <translation>The selected image no longer exists.</translation>
    </message>
    <message>
        <source>The selected file is too large.</source>
        <translation>The selected file is too large.</translation>
    </message>
    <message>
        <source>The selected file is not a supported image.</source>
        <translation>The selected file is not a supported image.</translation>
    </message>
    <message>
        <source>The selected image could not be read safely.</source>
        <translation>The selected image could not be read safely.</translation>
    </message>
    <message>
        <source>The selected image dimensions are not supported. Please choose a 2:1 image up to %1 megapixels.</source>
        <translation>The selected image dimensions are not supported. Please choose a 2:1 image up to %1 megapixels.</translation>
    </message>
    <message>
        <source>Please select a standard 2:1 panoramic image.</source>
        <translation>Please select a standard 2:1 panoramic image.</translation>
    </message>
    <message>
        <source>The selected image could not be read.</source>
        <translation>The selected image could not be read.</translation>
    </message>
    <message>
        <source>Theme</source>
        <translation>Theme</translation>
    </message>
    <message>
        <source>Skybox</source>
        <translation>Skybox</translation>
    </message>
    <message>
        <source>Theme Color</source>
        <translation>Theme Color</translation>
    </message>
    <message>
        <source>Resource Center Background</source>
        <translation>Resource Center Background</translation>
    </message>
    <message>
        <source>Built-in</source>
        <translation>Built-in</translation>
    </message>
    <message>
        <source>Custom</source>
        <translation>Custom</translation>
    </message>
    <message>
        <source>Added items will appear here.</source>
        <translation>Added items will appear here.</translation>
    </message>
    <message>
        <source>System Material</source>
        <translation>System Material</translation>
    </message>
    <message>
        <source>Use the Windows system material for Resource Center.</source>
        <translation>Use the Windows system material for Resource Center.</translation>
    </message>
    <message>
        <source>System material is not available on this system.</source>
        <translation>System material is not available on this system.</translation>
    </message>
    <message>
        <source>Solid Color</source>
        <translation>Solid Color</translation>
    </message>
    <message>
        <source>Use the standard solid Resource Center background.</source>
        <translation>Use the standard solid Resource Center background.</translation>
    </message>
    <message>
        <source>Add...</source>
        <translation>Add...</translation>
    </message>
    <message>
        <source>Add Custom</source>
        <translation>Add Custom</translation>
    </message>
    <message>
        <source>Edit Color</source>
        <translation>Edit Color</translation>
    </message>
    <message>
        <source>Delete Skybox</source>
        <translation>Delete Skybox</translation>
    </message>
    <message>
        <source>Rename Skybox</source>
        <translation>Rename Skybox</translation>
    </message>
    <message>
        <source>Sky</source>
        <translation>Sky</translation>
    </message>
    <message>
        <source>Custom Skybox Limit Reached</source>
        <translation>Custom Skybox Limit Reached</translation>
    </message>
    <message>
        <source>You can save up to %1 custom skyboxes. Delete an existing skybox before adding another.</source>
        <translation>You can save up to %1 custom skyboxes. Delete an existing skybox before adding another.</translation>
    </message>
    <message>
        <source>Import Panorama Image</source>
        <translation>Import Panorama Image</translation>
    </message>
    <message>
        <source>Panorama Images (*.jpg *.jpeg *.png *.webp);;All Files (*.*)</source>
        <translation>Panorama Images (*.jpg *.jpeg *.png *.webp);;All Files (*.*)</translation>
    </message>
    <message>
        <source>Panorama Import Failed</source>
        <translation>Panorama Import Failed</translation>
    </message>
    <message>
        <source>Custom Skybox</source>
        <translation>Custom Skybox</translation>
    </message>
</context>
<context>
    <name>SectionPlaneUiController</name>
    <message>
        <source>Disable Elevation Clipping</source>
        <translation>Disable Elevation Clipping</translation>
    </message>
    <message>
        <source>Enable Elevation Clipping</source>
        <translation>Enable Elevation Clipping</translation>
    </message>
    <message>
        <source>Load data to use elevation clipping.</source>
        <translation>Load data to use elevation clipping.</translation>
    </message>
    <message>
        <source>Elevation Clipping</source>
        <translation>Elevation Clipping</translation>
    </message>
    <message>
        <source>Restore Elevation Clipping Panel</source>
        <translation>Restore Elevation Clipping Panel</translation>
    </message>
</context>
<context>
    <name>SectionPlaneControlFlyout</name>
    <message>
        <source>Elevation Clipping</source>
        <translation>Elevation Clipping</translation>
    </message>
    <message>
        <source>Minimize Panel</source>
        <translation>Minimize Panel</translation>
    </message>
    <message>
        <source>Elevation</source>
        <translation>Elevation</translation>
    </message>
    <message>
        <source>Reverse Clipping Direction</source>
        <translation>Reverse Clipping Direction</translation>
    </message>
    <message>
        <source>Show Clipping Plane</source>
        <translation>Show Clipping Plane</translation>
    </message>
</context>
<context>
    <name>ResourceCenterDownloadCenterView</name>
    <message>
        <source>Copy path</source>
        <translation>Copy path</translation>
    </message>
    <message>
        <source>%1 / %2</source>
        <translation>%1 / %2</translation>
    </message>
    <message>
        <source>%1/s</source>
        <translation>%1/s</translation>
    </message>
    <message>
        <source>Remaining %1</source>
        <translation>Remaining %1</translation>
    </message>
    <message>
        <source>Deleting</source>
        <translation>Deleting</translation>
    </message>
    <message>
        <source>Downloaded</source>
        <translation>Downloaded</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>Downloading</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>Verifying</source>
        <translation>Verifying</translation>
    </message>
    <message>
        <source>Saving</source>
        <translation>Saving</translation>
    </message>
    <message>
        <source>Canceled</source>
        <translation>Canceled</translation>
    </message>
    <message>
        <source>Retry Cleanup</source>
        <translation>Retry Cleanup</translation>
    </message>
    <message>
        <source>Repair and Retry...</source>
        <translation>Repair and Retry...</translation>
    </message>
    <message>
        <source>Retry Preparation</source>
        <translation>Retry Preparation</translation>
    </message>
    <message>
        <source>Download Again</source>
        <translation>Download Again</translation>
    </message>
    <message>
        <source>Retry Extraction</source>
        <translation>Retry Extraction</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Remove download record</source>
        <translation>Remove download record</translation>
    </message>
    <message>
        <source>The storage location cannot be accessed.</source>
        <translation>The storage location cannot be accessed.</translation>
    </message>
    <message>
        <source>Delete local data and record</source>
        <translation>Delete local data and record</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Delete...</source>
        <translation>Delete...</translation>
    </message>
    <message>
        <source>Completed</source>
        <translation>Completed</translation>
    </message>
    <message>
        <source>Download Center</source>
        <translation>Download Center</translation>
    </message>
    <message>
        <source>Open Download Folder</source>
        <translation>Open Download Folder</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Refresh Downloads</source>
        <translation>Refresh Downloads</translation>
    </message>
    <message>
        <source>Resume Selected</source>
        <translation>Resume Selected</translation>
    </message>
    <message>
        <source>Pause Selected</source>
        <translation>Pause Selected</translation>
    </message>
    <message>
        <source>No downloads in progress</source>
        <translation>No downloads in progress</translation>
    </message>
    <message>
        <source>No completed downloads</source>
        <translation>No completed downloads</translation>
    </message>
    <message>
        <source>Search completed downloads</source>
        <translation>Search completed downloads</translation>
    </message>
    <message>
        <source>Search active downloads</source>
        <translation>Search active downloads</translation>
    </message>
    <message>
        <source>Search by file name, result type, data format, organization, project, data set, or local path.</source>
        <translation>Search by file name, result type, data format, organization, project, data set, or local path.</translation>
    </message>
    <message>
        <source>Search by file name, result type, data format, organization, project, data set, or download state.</source>
        <translation>Search by file name, result type, data format, organization, project, data set, or download state.</translation>
    </message>
    <message>
        <source>Download Actions</source>
        <translation>Download Actions</translation>
    </message>
    <message>
        <source>Completion Time</source>
        <translation>Completion Time</translation>
    </message>
    <message>
        <source>File Size</source>
        <translation>File Size</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>Organization</translation>
    </message>
    <message>
        <source>Data Set</source>
        <translation>Data Set</translation>
    </message>
    <message>
        <source>Sort completed downloads: %1</source>
        <translation>Sort completed downloads: %1</translation>
    </message>
    <message>
        <source>Descending</source>
        <translation>Descending</translation>
    </message>
    <message>
        <source>Ascending</source>
        <translation>Ascending</translation>
    </message>
    <message numerus="yes">
        <source>%n item(s)</source>
        <translation>
            <numerusform>%n item</numerusform>
            <numerusform>%n items</numerusform>
        </translation>
    </message>
    <message>
        <source>Download History Unavailable</source>
        <translation>Download History Unavailable</translation>
    </message>
    <message>
        <source>Download history could not be read. Existing records have been kept.
%1</source>
        <translation>Download history could not be read. Existing records have been kept.
%1</translation>
    </message>
    <message>
        <source>Download Migration Incomplete</source>
        <translation>Download Migration Incomplete</translation>
    </message>
    <message>
        <source>Some old download records could not be migrated. Their management files have been kept. Restore access to these locations and refresh to retry.</source>
        <translation>Some old download records could not be migrated. Their management files have been kept. Restore access to these locations and refresh to retry.</translation>
    </message>
    <message>
        <source>Downloads Are Up to Date</source>
        <translation>Downloads Are Up to Date</translation>
    </message>
    <message>
        <source>Downloads Refreshed</source>
        <translation>Downloads Refreshed</translation>
    </message>
    <message>
        <source>%1 is now available in Download Center.</source>
        <translation>%1 is now available in Download Center.</translation>
    </message>
    <message>
        <source>%1 is no longer available locally.</source>
        <translation>%1 is no longer available locally.</translation>
    </message>
    <message numerus="yes">
        <source>%n added</source>
        <translation>
            <numerusform>%n added</numerusform>
            <numerusform>%n added</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n no longer available</source>
        <translation>
            <numerusform>%n no longer available</numerusform>
            <numerusform>%n no longer available</numerusform>
        </translation>
    </message>
    <message>
        <source>File Removed or Moved</source>
        <translation>File Removed or Moved</translation>
    </message>
    <message>
        <source>Local Data Incomplete</source>
        <translation>Local Data Incomplete</translation>
    </message>
    <message>
        <source>Local Data Damaged</source>
        <translation>Local Data Damaged</translation>
    </message>
    <message>
        <source>Storage Location Unavailable</source>
        <translation>Storage Location Unavailable</translation>
    </message>
    <message>
        <source>Temporary File Cleanup Pending</source>
        <translation>Temporary File Cleanup Pending</translation>
    </message>
    <message>
        <source>Previous Copy Cleanup Pending</source>
        <translation>Previous Copy Cleanup Pending</translation>
    </message>
    <message>
        <source>Delete Failed</source>
        <translation>Delete Failed</translation>
    </message>
    <message>
        <source>Opening</source>
        <translation>Opening</translation>
    </message>
    <message>
        <source>Preparing Local Data</source>
        <translation>Preparing Local Data</translation>
    </message>
    <message>
        <source>Open Preparation Failed</source>
        <translation>Open Preparation Failed</translation>
    </message>
    <message>
        <source>Preparing</source>
        <translation>Preparing</translation>
    </message>
    <message>
        <source>Remove Download Record</source>
        <translation>Remove Download Record</translation>
    </message>
    <message>
        <source>Delete Local Data and Record...</source>
        <translation>Delete Local Data and Record...</translation>
    </message>
    <message>
        <source>Cannot Open Download Location</source>
        <translation>Cannot Open Download Location</translation>
    </message>
    <message>
        <source>The download folder could not be opened.</source>
        <translation>The download folder could not be opened.</translation>
    </message>
    <message>
        <source>Downloaded File Not Found</source>
        <translation>Downloaded File Not Found</translation>
    </message>
    <message>
        <source>Download the result again to restore the local data.</source>
        <translation>Download the result again to restore the local data.</translation>
    </message>
    <message>
        <source>Download Folder Not Found</source>
        <translation>Download Folder Not Found</translation>
    </message>
    <message>
        <source>Download the result again or choose another download folder.</source>
        <translation>Download the result again or choose another download folder.</translation>
    </message>
    <message>
        <source>%1 (record only)</source>
        <translation>%1 (record only)</translation>
    </message>
    <message numerus="yes">
        <source>Delete %n Download(s)?</source>
        <translation>
            <numerusform>Delete %n Download?</numerusform>
            <numerusform>Delete %n Downloads?</numerusform>
        </translation>
    </message>
    <message>
        <source>Selected result folders and all files inside them, including files added later, will be permanently deleted along with their download records. This cannot be undone.</source>
        <translation>Selected result folders and all files inside them, including files added later, will be permanently deleted along with their download records. This cannot be undone.</translation>
    </message>
    <message numerus="yes">
        <source>%n additional record(s) with missing local files will be removed.</source>
        <translation>
            <numerusform>%n additional record with missing local files will be removed.</numerusform>
            <numerusform>%n additional records with missing local files will be removed.</numerusform>
        </translation>
    </message>
    <message>
        <source>Cloud data is not affected. Entries in Recent Models will be kept.</source>
        <translation>Cloud data is not affected. Entries in Recent Models will be kept.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Delete Files and Records</source>
        <translation>Delete Files and Records</translation>
    </message>
    <message>
        <source>Some Records Could Not Be Removed</source>
        <translation>Some Records Could Not Be Removed</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Download records removed</source>
        <translation>Download records removed</translation>
    </message>
    <message numerus="yes">
        <source>%n record(s)</source>
        <translation>
            <numerusform>%n record</numerusform>
            <numerusform>%n records</numerusform>
        </translation>
    </message>
    <message>
        <source>Undo Failed</source>
        <translation>Undo Failed</translation>
    </message>
    <message>
        <source>Previous Copy Cleanup Failed</source>
        <translation>Previous Copy Cleanup Failed</translation>
    </message>
    <message>
        <source>The current result has been kept. These previous copies could not be removed:</source>
        <translation>The current result has been kept. These previous copies could not be removed:</translation>
    </message>
    <message>
        <source>Select paused downloads to resume</source>
        <translation>Select paused downloads to resume</translation>
    </message>
    <message>
        <source>No selected downloads can be resumed</source>
        <translation>No selected downloads can be resumed</translation>
    </message>
    <message numerus="yes">
        <source>Resume %n selected paused download</source>
        <translation>
            <numerusform>Resume %n selected paused download</numerusform>
            <numerusform>Resume %n selected paused downloads</numerusform>
        </translation>
    </message>
    <message>
        <source>Select active downloads to pause</source>
        <translation>Select active downloads to pause</translation>
    </message>
    <message>
        <source>No selected downloads can be paused</source>
        <translation>No selected downloads can be paused</translation>
    </message>
    <message numerus="yes">
        <source>Pause %n selected active download</source>
        <translation>
            <numerusform>Pause %n selected active download</numerusform>
            <numerusform>Pause %n selected active downloads</numerusform>
        </translation>
    </message>
    <message>
        <source>Select completed downloads to delete</source>
        <translation>Select completed downloads to delete</translation>
    </message>
    <message>
        <source>Select download tasks to delete</source>
        <translation>Select download tasks to delete</translation>
    </message>
    <message numerus="yes">
        <source>Delete %n selected download task</source>
        <translation>
            <numerusform>Delete %n selected download task</numerusform>
            <numerusform>Delete %n selected download tasks</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Remove %n selected download record</source>
        <translation>
            <numerusform>Remove %n selected download record</numerusform>
            <numerusform>Remove %n selected download records</numerusform>
        </translation>
    </message>
    <message>
        <source>The selected download records cannot be removed right now.</source>
        <translation>The selected download records cannot be removed right now.</translation>
    </message>
    <message>
        <source>Some selected data is currently open or being opened. Cancel the open request, or open another model after opening finishes, before deleting it.</source>
        <translation>Some selected data is currently open or being opened. Cancel the open request, or open another model after opening finishes, before deleting it.</translation>
    </message>
    <message>
        <source>A selected model is currently open. Open another model before deleting it.</source>
        <translation>A selected model is currently open. Open another model before deleting it.</translation>
    </message>
    <message>
        <source>Selected data is being opened and cannot be deleted yet.</source>
        <translation>Selected data is being opened and cannot be deleted yet.</translation>
    </message>
    <message numerus="yes">
        <source>Delete %n selected download record and local data</source>
        <translation>
            <numerusform>Delete %n selected download record and local data</numerusform>
            <numerusform>Delete %n selected download records and local data</numerusform>
        </translation>
    </message>
    <message>
        <source>The selected downloads cannot be deleted right now.</source>
        <translation>The selected downloads cannot be deleted right now.</translation>
    </message>
    <message>
        <source>No active downloads match the search</source>
        <translation>No active downloads match the search</translation>
    </message>
    <message>
        <source>Sign In to Vespira</source>
        <translation>Sign In to Vespira</translation>
    </message>
    <message>
        <source>Sign in to view and continue unfinished Vespira downloads.</source>
        <translation>Sign in to view and continue unfinished Vespira downloads.</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Sign In</translation>
    </message>
    <message>
        <source>No completed downloads match the search</source>
        <translation>No completed downloads match the search</translation>
    </message>
    <message>
        <source>Total download speed: %1</source>
        <translation>Total download speed: %1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Download In Use</source>
        <translation>Download In Use</translation>
    </message>
    <message>
        <source>This data is currently open or being prepared in this window. The download record and local data were kept. Open another model, then try again.</source>
        <translation>This data is currently open or being prepared in this window. The download record and local data were kept. Open another model, then try again.</translation>
    </message>
    <message>
        <source>Delete Download Task?</source>
        <translation>Delete Download Task?</translation>
    </message>
    <message>
        <source>Delete Selected Download Tasks?</source>
        <translation>Delete Selected Download Tasks?</translation>
    </message>
    <message>
        <source>This stops the download and permanently deletes its incomplete local data. This action cannot be undone.</source>
        <translation>This stops the download and permanently deletes its incomplete local data. This action cannot be undone.</translation>
    </message>
    <message>
        <source>This stops %1 selected downloads and permanently deletes their incomplete local data. This action cannot be undone.</source>
        <translation>This stops %1 selected downloads and permanently deletes their incomplete local data. This action cannot be undone.</translation>
    </message>
    <message>
        <source>Delete Tasks</source>
        <translation>Delete Tasks</translation>
    </message>
    <message>
        <source>Some Downloads Were Kept</source>
        <translation>Some Downloads Were Kept</translation>
    </message>
    <message>
        <source>Completed or saving downloads must be deleted from the %1 tab.</source>
        <translation>Completed or saving downloads must be deleted from the %1 tab.</translation>
    </message>
    <message>
        <source>Failed to take ownership of the download directory.</source>
        <translation>Failed to take ownership of the download directory.</translation>
    </message>
    <message>
        <source>The downloaded Vespira data could not be deleted.</source>
        <translation>The downloaded Vespira data could not be deleted.</translation>
    </message>
    <message>
        <source>The download record and local data for &quot;%1&quot; could not be fully deleted. The download record and any local data that could not be removed were kept. The files may be in use by another program, or you may not have permission to delete them. Close other programs or check the folder permissions, then try again.</source>
        <translation>The download record and local data for &quot;%1&quot; could not be fully deleted. The download record and any local data that could not be removed were kept. The files may be in use by another program, or you may not have permission to delete them. Close other programs or check the folder permissions, then try again.</translation>
    </message>
    <message>
        <source>%1 of %2 selected downloads could not be fully deleted. Their download records and any local data that could not be removed were kept. The files may be in use by another program, or you may not have permission to delete them. Close other programs or check the folder permissions, then try again.</source>
        <translation>%1 of %2 selected downloads could not be fully deleted. Their download records and any local data that could not be removed were kept. The files may be in use by another program, or you may not have permission to delete them. Close other programs or check the folder permissions, then try again.</translation>
    </message>
    <message>
        <source>Local data and records deleted</source>
        <translation>Local data and records deleted</translation>
    </message>
    <message>
        <source>Download Cleanup Incomplete</source>
        <translation>Download Cleanup Incomplete</translation>
    </message>
    <message>
        <source>Some cleanup transactions could not be recovered. Other download records remain available.
%1</source>
        <translation>Some cleanup transactions could not be recovered. Other download records remain available.
%1</translation>
    </message>
    <message>
        <source>Vespira local data is incomplete. Download it again.</source>
        <translation>Vespira local data is incomplete. Download it again.</translation>
    </message>
    <message>
        <source>No supported 3DGS file was found in the Vespira archive.</source>
        <translation>No supported 3DGS file was found in the Vespira archive.</translation>
    </message>
    <message>
        <source>Vespira local data could not be extracted.</source>
        <translation>Vespira local data could not be extracted.</translation>
    </message>
    <message>
        <source>Vespira local data could not be extracted: %1</source>
        <translation>Vespira local data could not be extracted: %1</translation>
    </message>
    <message>
        <source>Vespira local file path is too long. Choose a shorter download folder and download it again.</source>
        <translation>Vespira local file path is too long. Choose a shorter download folder and download it again.</translation>
    </message>
    <message>
        <source>Vespira local data could not be prepared for opening.</source>
        <translation>Vespira local data could not be prepared for opening.</translation>
    </message>
    <message>
        <source>Vespira local data could not be opened.</source>
        <translation>Vespira local data could not be opened.</translation>
    </message>
    <message>
        <source>The folder is %1.</source>
        <translation>The folder is %1.</translation>
    </message>
</context>
<context>
    <name>ResourceCenterDownloadItemDelegate</name>
    <message>
        <source>Organization</source>
        <translation>Organization</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>Data Set</source>
        <translation>Data Set</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>Open Folder</translation>
    </message>
    <message>
        <source>Delete...</source>
        <translation>Delete...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Retry Delete...</source>
        <translation>Retry Delete...</translation>
    </message>
    <message>
        <source>Open containing folder</source>
        <translation>Open containing folder</translation>
    </message>
    <message>
        <source>Delete download task</source>
        <translation>Delete download task</translation>
    </message>
    <message>
        <source>This model is currently open. Open another model before deleting it.</source>
        <translation>This model is currently open. Open another model before deleting it.</translation>
    </message>
    <message>
        <source>This data is being opened. Cancel the open request, or open another model after it finishes, before deleting this data.</source>
        <translation>This data is being opened. Cancel the open request, or open another model after it finishes, before deleting this data.</translation>
    </message>
    <message>
        <source>Any local data that could not be removed was kept. Close other programs using these files or check the folder permissions, then try again.</source>
        <translation>Any local data that could not be removed was kept. Close other programs using these files or check the folder permissions, then try again.</translation>
    </message>
    <message>
        <source>Result Type</source>
        <translation>Result Type</translation>
    </message>
    <message>
        <source>Data Format</source>
        <translation>Data Format</translation>
    </message>
    <message>
        <source>Local Path</source>
        <translation>Local Path</translation>
    </message>
</context>
<context>
    <name>ResourceCenterVespiraSignInDialog</name>
    <message>
        <source>Sign In to Vespira</source>
        <translation>Sign In to Vespira</translation>
    </message>
    <message>
        <source>Email / Phone / Username</source>
        <translation>Email / Phone / Username</translation>
    </message>
    <message>
        <source>Enter email, phone, or username</source>
        <translation>Enter email, phone, or username</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>Enter password</translation>
    </message>
    <message>
        <source>Remember Password</source>
        <translation>Remember Password</translation>
    </message>
    <message>
        <source>Sign In Automatically</source>
        <translation>Sign In Automatically</translation>
    </message>
    <message>
        <source>Secure credential storage is unavailable on this device, so the password cannot be remembered.</source>
        <translation>Secure credential storage is unavailable on this device, so the password cannot be remembered.</translation>
    </message>
    <message>
        <source>Sign In</source>
        <translation>Sign In</translation>
    </message>
    <message>
        <source>Password Sign-In</source>
        <translation>Password Sign-In</translation>
    </message>
    <message>
        <source>Server: %1 · %2</source>
        <translation>Server: %1 · %2</translation>
    </message>
    <message>
        <source>Signing in...</source>
        <translation>Signing in...</translation>
    </message>
</context>
<context>
    <name>ResourceCenterVespiraView</name>
    <message>
        <source>Organization</source>
        <translation>Organization</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>Project</translation>
    </message>
    <message>
        <source>Data Set</source>
        <translation>Data Set</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Calculating</source>
        <translation>Calculating</translation>
    </message>
    <message>
        <source>Size unavailable</source>
        <translation>Size unavailable</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Resume</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>Repair and Retry...</source>
        <translation>Repair and Retry...</translation>
    </message>
    <message>
        <source>Review the backup plan and repair the downloaded results</source>
        <translation>Review the backup plan and repair the downloaded results</translation>
    </message>
    <message>
        <source>Updated %1</source>
        <translation>Updated %1</translation>
    </message>
    <message>
        <source>Sign in again to continue.</source>
        <translation>Sign in again to continue.</translation>
    </message>
    <message>
        <source>You do not have permission to access this Vespira resource.</source>
        <translation>You do not have permission to access this Vespira resource.</translation>
    </message>
    <message>
        <source>This Vespira resource does not belong to the selected organization.</source>
        <translation>This Vespira resource does not belong to the selected organization.</translation>
    </message>
    <message>
        <source>This Vespira resource has been deleted or is no longer available.</source>
        <translation>This Vespira resource has been deleted or is no longer available.</translation>
    </message>
    <message>
        <source>No Vespira organization is available for this account.</source>
        <translation>No Vespira organization is available for this account.</translation>
    </message>
    <message>
        <source>Vespira request was canceled.</source>
        <translation>Vespira request was canceled.</translation>
    </message>
    <message>
        <source>This Vespira result cannot be downloaded.</source>
        <translation>This Vespira result cannot be downloaded.</translation>
    </message>
    <message>
        <source>The selected Vespira file cannot be downloaded.</source>
        <translation>The selected Vespira file cannot be downloaded.</translation>
    </message>
    <message>
        <source>Vespira could not provide a download credential. Try again later.</source>
        <translation>Vespira could not provide a download credential. Try again later.</translation>
    </message>
    <message>
        <source>Vespira download verification failed. Try again.</source>
        <translation>Vespira download verification failed. Try again.</translation>
    </message>
    <message>
        <source>This Vespira result is being downloaded by another Tarsilon process.</source>
        <translation>This Vespira result is being downloaded by another Tarsilon process.</translation>
    </message>
    <message>
        <source>Choose a Vespira download folder.</source>
        <translation>Choose a Vespira download folder.</translation>
    </message>
    <message>
        <source>Vespira cannot write to the download folder. Choose another folder or check folder permissions.</source>
        <translation>Vespira cannot write to the download folder. Choose another folder or check folder permissions.</translation>
    </message>
    <message>
        <source>The download folder does not have enough free space. Choose another folder.</source>
        <translation>The download folder does not have enough free space. Choose another folder.</translation>
    </message>
    <message>
        <source>Vespira local data is incomplete. Download it again.</source>
        <translation>Vespira local data is incomplete. Download it again.</translation>
    </message>
    <message>
        <source>Vespira local data could not be prepared for opening.</source>
        <translation>Vespira local data could not be prepared for opening.</translation>
    </message>
    <message>
        <source>Vespira returned an invalid response. Try again later.</source>
        <translation>Vespira returned an invalid response. Try again later.</translation>
    </message>
    <message>
        <source>Network connection failed: %1</source>
        <translation>Network connection failed: %1</translation>
    </message>
    <message>
        <source>Vespira request failed. Try again later.</source>
        <translation>Vespira request failed. Try again later.</translation>
    </message>
    <message>
        <source>The download folder is unavailable. Reconnect its storage or choose another folder in Settings.</source>
        <translation>The download folder is unavailable. Reconnect its storage or choose another folder in Settings.</translation>
    </message>
    <message>
        <source>Vespira cannot create the download folder. Open Settings and choose a writable folder.</source>
        <translation>Vespira cannot create the download folder. Open Settings and choose a writable folder.</translation>
    </message>
    <message>
        <source>Vespira cannot write to the download folder. Open Settings and choose another folder or check folder permissions.</source>
        <translation>Vespira cannot write to the download folder. Open Settings and choose another folder or check folder permissions.</translation>
    </message>
    <message>
        <source>The download folder does not have enough free space. Open Settings and choose another folder.</source>
        <translation>The download folder does not have enough free space. Open Settings and choose another folder.</translation>
    </message>
    <message>
        <source>Vespira cannot use the download folder. Open Settings and choose another folder.</source>
        <translation>Vespira cannot use the download folder. Open Settings and choose another folder.</translation>
    </message>
    <message>
        <source>Different Vespira Account Required</source>
        <translation>Different Vespira Account Required</translation>
    </message>
    <message>
        <source>Sign in with the Vespira account that owns this recent item, then try again.</source>
        <translation>Sign in with the Vespira account that owns this recent item, then try again.</translation>
    </message>
    <message>
        <source>Different Vespira Region Required</source>
        <translation>Different Vespira Region Required</translation>
    </message>
    <message>
        <source>Connect to the Vespira region that contains this recent item, then try again.</source>
        <translation>Connect to the Vespira region that contains this recent item, then try again.</translation>
    </message>
    <message>
        <source>Saved Version Unavailable</source>
        <translation>Saved Version Unavailable</translation>
    </message>
    <message>
        <source>The saved version of %1 can no longer be downloaded. The item remains in Recent Models.</source>
        <translation>The saved version of %1 can no longer be downloaded. The item remains in Recent Models.</translation>
    </message>
    <message>
        <source>Download Again Unavailable</source>
        <translation>Download Again Unavailable</translation>
    </message>
    <message>
        <source>This recent item does not contain a valid Vespira download identity.</source>
        <translation>This recent item does not contain a valid Vespira download identity.</translation>
    </message>
    <message>
        <source>Download Again Failed</source>
        <translation>Download Again Failed</translation>
    </message>
    <message>
        <source>The Vespira item could not be downloaded again. The item remains in Recent Models.</source>
        <translation>The Vespira item could not be downloaded again. The item remains in Recent Models.</translation>
    </message>
    <message>
        <source>Download Failed</source>
        <translation>Download Failed</translation>
    </message>
    <message>
        <source>Download Paused</source>
        <translation>Download Paused</translation>
    </message>
    <message>
        <source>You can retry the download later. Delete temporary files to discard downloaded data.</source>
        <translation>You can retry the download later. Delete temporary files to discard downloaded data.</translation>
    </message>
    <message>
        <source>You can resume the download later. Delete temporary files to discard downloaded data.</source>
        <translation>You can resume the download later. Delete temporary files to discard downloaded data.</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Keep</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>this item</source>
        <translation>this item</translation>
    </message>
    <message>
        <source>Preparing Vespira local data...</source>
        <translation>Preparing Vespira local data...</translation>
    </message>
    <message>
        <source>Opening Vespira local data...</source>
        <translation>Opening Vespira local data...</translation>
    </message>
    <message>
        <source>Vespira result</source>
        <translation>Vespira result</translation>
    </message>
    <message>
        <source>Automatic Vespira sign-in could not be started.</source>
        <translation>Automatic Vespira sign-in could not be started.</translation>
    </message>
    <message>
        <source>Sign In Again</source>
        <translation>Sign In Again</translation>
    </message>
    <message>
        <source>Use Another Account</source>
        <translation>Use Another Account</translation>
    </message>
    <message>
        <source>Automatic Sign-In to Vespira Failed</source>
        <translation>Automatic Sign-In to Vespira Failed</translation>
    </message>
    <message>
        <source>View Downloads</source>
        <translation>View Downloads</translation>
    </message>
    <message>
        <source>Download Started</source>
        <translation>Download Started</translation>
    </message>
    <message>
        <source>Download Complete</source>
        <translation>Download Complete</translation>
    </message>
    <message>
        <source>View in Download Center</source>
        <translation>View in Download Center</translation>
    </message>
    <message>
        <source>Open Data</source>
        <translation>Open Data</translation>
    </message>
    <message>
        <source>Downloads Failed</source>
        <translation>Downloads Failed</translation>
    </message>
    <message numerus="yes">
        <source>%n download task(s) failed. Check the task list for details.</source>
        <translation>
            <numerusform>%n download task failed. Check the task list for details.</numerusform>
            <numerusform>%n download tasks failed. Check the task list for details.</numerusform>
        </translation>
    </message>
    <message>
        <source>View Failed Tasks</source>
        <translation>View Failed Tasks</translation>
    </message>
    <message>
        <source>Signed in as %1</source>
        <translation>Signed in as %1</translation>
    </message>
    <message>
        <source>Replace Incomplete Local Data</source>
        <translation>Replace Incomplete Local Data</translation>
    </message>
    <message>
        <source>Download Vespira Result</source>
        <translation>Download Vespira Result</translation>
    </message>
    <message>
        <source>The existing local data for &quot;%1&quot; is incomplete. Download it again and replace the old data only after the new copy is ready?</source>
        <translation>The existing local data for &quot;%1&quot; is incomplete. Download it again and replace the old data only after the new copy is ready?</translation>
    </message>
    <message>
        <source>Download &quot;%1&quot; to this folder?</source>
        <translation>Download &quot;%1&quot; to this folder?</translation>
    </message>
    <message>
        <source>If the new download fails, the existing local data will be kept.</source>
        <translation>If the new download fails, the existing local data will be kept.</translation>
    </message>
    <message>
        <source>You can open the result after the download finishes.</source>
        <translation>You can open the result after the download finishes.</translation>
    </message>
    <message>
        <source>Download Folder</source>
        <translation>Download Folder</translation>
    </message>
    <message>
        <source>Change Folder...</source>
        <translation>Change Folder...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Download and Replace</source>
        <translation>Download and Replace</translation>
    </message>
    <message>
        <source>Select Vespira Download Folder</source>
        <translation>Select Vespira Download Folder</translation>
    </message>
</context>
<context>
    <name>SettingAccountController</name>
    <message numerus="yes">
        <source>%n Vespira download(s) are active. Signing out will pause any active transfers so they can resume after you sign in again. Files that are already being processed will continue saving.</source>
        <translation>
            <numerusform>%n Vespira download is active. Signing out will pause any active transfers so they can resume after you sign in again. Files that are already being processed will continue saving.</numerusform>
            <numerusform>%n Vespira downloads are active. Signing out will pause any active transfers so they can resume after you sign in again. Files that are already being processed will continue saving.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Changing to %1 will sign you out and pause %n active Vespira download(s). Sign in again to use the new server.</source>
        <translation>
            <numerusform>Changing to %1 will sign you out and pause %n active Vespira download. Sign in again to use the new server.</numerusform>
            <numerusform>Changing to %1 will sign you out and pause %n active Vespira downloads. Sign in again to use the new server.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>VespiraMaterializationProgress</name>
    <message>
        <source>Extracting · %1% · %2 / %3 extracted · %4 elapsed</source>
        <translation>Extracting · %1% · %2 / %3 extracted · %4 elapsed</translation>
    </message>
    <message>
        <source>%1 · %2 elapsed</source>
        <translation>%1 · %2 elapsed</translation>
    </message>
    <message>
        <source>Verifying</source>
        <translation>Verifying</translation>
    </message>
    <message>
        <source>Preparing local data</source>
        <translation>Preparing local data</translation>
    </message>
    <message>
        <source>Extracting</source>
        <translation>Extracting</translation>
    </message>
    <message>
        <source>Checking extracted data</source>
        <translation>Checking extracted data</translation>
    </message>
    <message>
        <source>Saving results</source>
        <translation>Saving results</translation>
    </message>
    <message>
        <source>Recovering results</source>
        <translation>Recovering results</translation>
    </message>
    <message>
        <source>Cleaning up temporary files</source>
        <translation>Cleaning up temporary files</translation>
    </message>
</context>
<context>
    <name>VespiraMaterializationRepairDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Repair and Retry</source>
        <translation>Repair and Retry</translation>
    </message>
    <message>
        <source>Repair Downloaded Results</source>
        <translation>Repair Downloaded Results</translation>
    </message>
    <message>
        <source>Existing items prevent the results from being saved. Move the listed items, including all their contents, to a separate backup folder and rebuild the results from the downloaded ZIP?</source>
        <translation>Existing items prevent the results from being saved. Move the listed items, including all their contents, to a separate backup folder and rebuild the results from the downloaded ZIP?</translation>
    </message>
    <message>
        <source>Result folder:
%1

Items to back up:
%2

Backup folder:
%3

The backup is kept even if repair fails. It is not deleted automatically. After checking the repaired results and any files you added, you can delete the backup folder manually to free disk space.</source>
        <translation>Result folder:
%1

Items to back up:
%2

Backup folder:
%3

The backup is kept even if repair fails. It is not deleted automatically. After checking the repaired results and any files you added, you can delete the backup folder manually to free disk space.</translation>
    </message>
</context>
<context>
    <name>mervik::updater::CheckUpdateDialog</name>
    <message>
        <source>Check for updates</source>
        <translation>Check for updates</translation>
    </message>
    <message>
        <source>Updates available:</source>
        <translation>Updates available:</translation>
    </message>
    <message>
        <source>Product name</source>
        <translation>Product name</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Installed version</source>
        <translation>Installed version</translation>
    </message>
    <message>
        <source>Release notes:</source>
        <translation>Release notes:</translation>
    </message>
    <message>
        <source>Checking for updates...</source>
        <translation>Checking for updates...</translation>
    </message>
    <message>
        <source>Check for updates on startup</source>
        <translation>Check for updates on startup</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>You are using the latest version</source>
        <translation>You are using the latest version</translation>
    </message>
    <message>
        <source>Update and restart software now?</source>
        <translation>Update and restart software now?</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>Cancel update</source>
        <translation>Cancel update</translation>
    </message>
    <message>
        <source>Cancel the update now?</source>
        <translation>Cancel the update now?</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>mervik::updater::DownloadProgressDialog</name>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Downloading...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>mervik::updater::NewVersionAvailableDialog</name>
    <message>
        <source>New version available</source>
        <translation>New version available</translation>
    </message>
    <message>
        <source>A new version of the software is available.</source>
        <translation>A new version of the software is available.</translation>
    </message>
    <message>
        <source>Would you like to update now?</source>
        <translation>Would you like to update now?</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Ignore</source>
        <translation>Ignore</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Update and restart software now?</source>
        <translation>Update and restart software now?</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Accept</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>Save the project?</source>
        <translation>Save the project?</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Don&apos;t save</source>
        <translation>Don&apos;t save</translation>
    </message>
    <message>
        <source>Cancel update</source>
        <translation>Cancel update</translation>
    </message>
    <message>
        <source>Cancel the update now?</source>
        <translation>Cancel the update now?</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>mervik::updater::UpgradeError</name>
    <message>
        <source>Network error</source>
        <translation>Network error</translation>
    </message>
    <message>
        <source>Update information parse error</source>
        <translation>Update information parse error</translation>
    </message>
    <message>
        <source>File operation error</source>
        <translation>File operation error</translation>
    </message>
    <message>
        <source>File size error</source>
        <translation>File size error</translation>
    </message>
    <message>
        <source>File validation failed</source>
        <translation>File validation failed</translation>
    </message>
    <message>
        <source>Install error</source>
        <translation>Install error</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
</context>
<context>
    <name>mervik::updater::UpgradeStatus</name>
    <message>
        <source>Checking for updates...</source>
        <translation>Checking for updates...</translation>
    </message>
    <message>
        <source>Check for updates failed</source>
        <translation>Check for updates failed</translation>
    </message>
    <message>
        <source>You are using the latest version</source>
        <translation>You are using the latest version</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Downloading...</translation>
    </message>
    <message>
        <source>Download failed</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>Validating...</source>
        <translation>Validating...</translation>
    </message>
    <message>
        <source>Validation failed</source>
        <translation>Validation failed</translation>
    </message>
</context>
</TS>
