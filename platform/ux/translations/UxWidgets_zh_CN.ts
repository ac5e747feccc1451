<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>UxMessageDialog</name>
    <message><source>OK</source><translation>确定</translation></message>
    <message><source>Save</source><translation>保存</translation></message>
    <message><source>Save All</source><translation>全部保存</translation></message>
    <message><source>Open</source><translation>打开</translation></message>
    <message><source>Yes</source><translation>是</translation></message>
    <message><source>Yes to All</source><translation>全部是</translation></message>
    <message><source>Retry</source><translation>重试</translation></message>
    <message><source>Apply</source><translation>应用</translation></message>
    <message><source>Reset</source><translation>重置</translation></message>
    <message><source>Restore Defaults</source><translation>恢复默认</translation></message>
    <message><source>Help</source><translation>帮助</translation></message>
    <message><source>Ignore</source><translation>忽略</translation></message>
    <message><source>No</source><translation>否</translation></message>
    <message><source>No to All</source><translation>全部否</translation></message>
    <message><source>Discard</source><translation>放弃</translation></message>
    <message><source>Abort</source><translation>中止</translation></message>
    <message><source>Close</source><translation>关闭</translation></message>
    <message><source>Cancel</source><translation>取消</translation></message>
</context>
<context>
    <name>UxTitleBar</name>
    <message><source>Minimize</source><translation>最小化</translation></message>
    <message><source>Maximize</source><translation>最大化</translation></message>
    <message><source>Restore</source><translation>还原</translation></message>
    <message><source>Close</source><translation>关闭</translation></message>
    <message><source>Full Screen</source><translation>全屏</translation></message>
    <message><source>Exit Full Screen</source><translation>退出全屏</translation></message>
</context>
<context>
    <name>UxToggleSwitch</name>
    <message><source>On</source><translation>开</translation></message>
    <message><source>Off</source><translation>关</translation></message>
</context>
<context>
    <name>UxNotificationBar</name>
    <message><source>Close</source><translation>关闭</translation></message>
</context>
<context>
    <name>UxDropFileArea</name>
    <message>
        <source>Drop files here to open them</source>
        <translation>将文件拖放到此处以打开</translation>
    </message>
    <message>
        <source>Browse files</source>
        <translation>浏览文件</translation>
    </message>
    <message>
        <source>Browse folder</source>
        <translation>浏览文件夹</translation>
    </message>
    <message>
        <source>Open Files</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>打开文件夹</translation>
    </message>
</context>
<context>
    <name>UxColorChoiceSelector</name>
    <message><source>Custom Color</source><translation>自定义颜色</translation></message>
</context>
</TS>
