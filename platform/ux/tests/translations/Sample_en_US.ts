<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>UxBundleTest</name>
    <message><source>Greeting</source><translation>Hello</translation></message>
    <message><source>Menu</source><translation>File</translation></message>
</context>
</TS>
