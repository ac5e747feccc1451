<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>LiteralContext</name>
    <message>
        <source>Opening completed.</source>
        <translation>打开完成。</translation>
    </message>
</context>
<context>
    <name>ConstantContext</name>
    <message>
        <source>Through a constant</source>
        <translation>经由常量</translation>
    </message>
</context>
<context>
    <name>DirectContext</name>
    <message>
        <source>Direct text</source>
        <translation>直接文本</translation>
    </message>
</context>
<context>
    <name>HeaderContext</name>
    <message>
        <source>Remove from Recent</source>
        <translation>从最近中移除</translation>
    </message>
</context>
</TS>
