<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>UxBundleTest</name>
    <message><source>Greeting</source><translation>你好</translation></message>
    <message><source>Menu</source><translation>文件</translation></message>
</context>
</TS>
