<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>UxBundleTest</name>
    <message><source>Extra</source><translation>附加</translation></message>
</context>
</TS>
