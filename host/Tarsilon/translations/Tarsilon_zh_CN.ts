<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>MainChrome</name>
    <message>
        <source>Fullscreen Enabled</source>
        <translation>已进入全屏</translation>
    </message>
    <message>
        <source>Press %1 to exit fullscreen.</source>
        <translation>按 %1 退出全屏。</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>View</source>
        <translation>视图</translation>
    </message>
    <message>
        <source>Open File...</source>
        <translation>打开文件...</translation>
    </message>
    <message>
        <source>Open Folder...</source>
        <translation>打开文件夹...</translation>
    </message>
    <message>
        <source>Open File (New Window)...</source>
        <translation>打开文件（新窗口）...</translation>
    </message>
    <message>
        <source>Open Folder (New Window)...</source>
        <translation>打开文件夹（新窗口）...</translation>
    </message>
    <message>
        <source>Clean View</source>
        <translation>简洁视图</translation>
    </message>
    <message>
        <source>Hide canvas controls for an unobstructed view.</source>
        <translation>隐藏画布控件，获得无遮挡的视图。</translation>
    </message>
    <message>
        <source>Status Bar</source>
        <translation>状态栏</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
</context>
<context>
    <name>TarsilonFilePolicy</name>
    <message>
        <source>Supported Files</source>
        <translation>支持的文件</translation>
    </message>
    <message>
        <source>All Files</source>
        <translation>所有文件</translation>
    </message>
</context>
<context>
    <name>TarsilonHost</name>
    <message>
        <source>Startup Failed</source>
        <translation>启动失败</translation>
    </message>
    <message>
        <source>Startup error reporting could not be initialized.</source>
        <translation>无法初始化启动错误报告。</translation>
    </message>
    <message>
        <source>Tarsilon could not start because a required module failed to initialize.</source>
        <translation>必需的模块初始化失败，Tarsilon 无法启动。</translation>
    </message>
    <message>
        <source>Tarsilon could not show the main window.</source>
        <translation>Tarsilon 无法显示主窗口。</translation>
    </message>
    <message>
        <source>Vespira downloads are being verified or saved. Try again after they finish.</source>
        <translation>Vespira 下载正在校验或保存，请在完成后重试。</translation>
    </message>
    <message>
        <source>Maintenance shutdown request accepted.</source>
        <translation>已接受维护关闭请求。</translation>
    </message>
</context>
<context>
    <name>TarsilonHostWindow</name>
    <message numerus="yes">
        <source>%n Vespira download(s) are active. Quitting will pause transfers so they can resume next time. Downloads being verified or saved must finish before quitting.</source>
        <translation>
            <numerusform>有 %n 个 Vespira 下载正在进行。退出将暂停传输，下次启动时可继续。正在校验或保存的下载必须完成后才能退出。</numerusform>
        </translation>
    </message>
    <message>
        <source>The current scene will be closed.</source>
        <translation>当前场景将被关闭。</translation>
    </message>
    <message>
        <source>View Downloads</source>
        <translation>查看下载</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Quit %1?</source>
        <translation>退出 %1？</translation>
    </message>
    <message>
        <source>Vespira Downloads Are Finishing</source>
        <translation>Vespira 下载即将完成</translation>
    </message>
    <message>
        <source>Some downloads are being verified or saved. Please quit again after they finish.</source>
        <translation>部分下载正在校验或保存，请在完成后再退出。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>TarsilonMainPage</name>
    <message>
        <source>Replace Current Scene</source>
        <translation>替换当前场景</translation>
    </message>
    <message>
        <source>Drop here to replace current scene</source>
        <translation>拖放到此处以替换当前场景</translation>
    </message>
    <message>
        <source>Open in New Window</source>
        <translation>在新窗口中打开</translation>
    </message>
    <message>
        <source>Drop here to open in new window</source>
        <translation>拖放到此处以在新窗口中打开</translation>
    </message>
</context>
<context>
    <name>ZornaSplash</name>
    <message>
        <source>Initializing engine...</source>
        <translation>正在初始化引擎...</translation>
    </message>
</context>
</TS>
