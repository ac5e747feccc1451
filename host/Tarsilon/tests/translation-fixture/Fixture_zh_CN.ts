<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>LiteralContext</name>
    <message>
        <source>Preparing preview...</source>
        <translation>正在准备预览...</translation>
    </message>
    <message>
        <source>Opening completed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LambdaContext</name>
    <message>
        <source>From a lambda</source>
        <translation>来自 lambda</translation>
    </message>
</context>
<context>
    <name>HeaderContext</name>
    <message>
        <source>Shown through a header</source>
        <translation>经由头文件显示</translation>
    </message>
    <message>
        <source>Remove from Recent</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GoneContext</name>
    <message>
        <source>Removed from the code</source>
        <translation>已从代码中移除</translation>
    </message>
</context>
</TS>
