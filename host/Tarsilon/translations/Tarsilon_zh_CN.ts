<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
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
    <name>ZornaSplash</name>
    <message>
        <source>Initializing engine...</source>
        <translation>正在初始化引擎...</translation>
    </message>
</context>
</TS>
