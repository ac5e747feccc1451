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
</TS>
