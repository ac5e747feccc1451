<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ZornaModuleManager</name>
    <message>
        <source>Parsing module manifest...</source>
        <translation>正在解析模块清单...</translation>
    </message>
    <message>
        <source>Manifest parsed. Preparing modules...</source>
        <translation>清单解析完成，正在准备模块...</translation>
    </message>
    <message>
        <source>Loading module: %1</source>
        <translation>正在加载模块：%1</translation>
    </message>
    <message>
        <source>Injecting environment: %1</source>
        <translation>正在配置运行环境：%1</translation>
    </message>
    <message>
        <source>Connecting topology: %1</source>
        <translation>正在连接模块拓扑：%1</translation>
    </message>
    <message>
        <source>Starting module: %1</source>
        <translation>正在启动模块：%1</translation>
    </message>
    <message>
        <source>Verifying system...</source>
        <translation>系统校验中...</translation>
    </message>
    <message>
        <source>Assembly completed.</source>
        <translation>模块准备完成。</translation>
    </message>
    <message>
        <source>[%1] Reading module library...</source>
        <translation>[%1] 正在读取模块库...</translation>
    </message>
    <message>
        <source>[%1] Injecting environment configuration (preInit)...</source>
        <translation>[%1] 正在配置运行环境 (preInit)...</translation>
    </message>
    <message>
        <source>[%1] Connecting event bus topology (init)...</source>
        <translation>[%1] 正在连接事件总线拓扑 (init)...</translation>
    </message>
    <message>
        <source>[%1] Starting business logic (postInit)...</source>
        <translation>[%1] 正在启动业务逻辑 (postInit)...</translation>
    </message>
    <message>
        <source>Loading completed.</source>
        <translation>加载完成。</translation>
    </message>
    <message>
        <source>Loading failed.</source>
        <translation>加载失败。</translation>
    </message>
    <message>
        <source>[%1] Safely pausing business threads (preStop)...</source>
        <translation>[%1] 安全挂起业务线程 (preStop)...</translation>
    </message>
    <message>
        <source>[%1] Releasing event bus and memory (stop)...</source>
        <translation>[%1] 注销总线与内存释放 (stop)...</translation>
    </message>
    <message>
        <source>[%1] Releasing module handle...</source>
        <translation>[%1] 正在释放模块句柄...</translation>
    </message>
    <message>
        <source>Unloading completed.</source>
        <translation>卸载完成。</translation>
    </message>
    <message>
        <source>Unloading failed.</source>
        <translation>卸载失败。</translation>
    </message>
</context>
</TS>
