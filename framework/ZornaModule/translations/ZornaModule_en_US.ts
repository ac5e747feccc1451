<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ZornaModuleManager</name>
    <message>
        <source>Parsing module manifest...</source>
        <translation>Parsing module manifest...</translation>
    </message>
    <message>
        <source>Manifest parsed. Preparing modules...</source>
        <translation>Manifest parsed. Preparing modules...</translation>
    </message>
    <message>
        <source>Loading module: %1</source>
        <translation>Loading module: %1</translation>
    </message>
    <message>
        <source>Injecting environment: %1</source>
        <translation>Injecting environment: %1</translation>
    </message>
    <message>
        <source>Connecting topology: %1</source>
        <translation>Connecting topology: %1</translation>
    </message>
    <message>
        <source>Starting module: %1</source>
        <translation>Starting module: %1</translation>
    </message>
    <message>
        <source>Verifying system...</source>
        <translation>Verifying system...</translation>
    </message>
    <message>
        <source>Assembly completed.</source>
        <translation>Assembly completed.</translation>
    </message>
    <message>
        <source>[%1] Reading module library...</source>
        <translation>[%1] Reading module library...</translation>
    </message>
    <message>
        <source>[%1] Injecting environment configuration (preInit)...</source>
        <translation>[%1] Injecting environment configuration (preInit)...</translation>
    </message>
    <message>
        <source>[%1] Connecting event bus topology (init)...</source>
        <translation>[%1] Connecting event bus topology (init)...</translation>
    </message>
    <message>
        <source>[%1] Starting business logic (postInit)...</source>
        <translation>[%1] Starting business logic (postInit)...</translation>
    </message>
    <message>
        <source>Loading completed.</source>
        <translation>Loading completed.</translation>
    </message>
    <message>
        <source>Loading failed.</source>
        <translation>Loading failed.</translation>
    </message>
    <message>
        <source>[%1] Safely pausing business threads (preStop)...</source>
        <translation>[%1] Safely pausing business threads (preStop)...</translation>
    </message>
    <message>
        <source>[%1] Releasing event bus and memory (stop)...</source>
        <translation>[%1] Releasing event bus and memory (stop)...</translation>
    </message>
    <message>
        <source>[%1] Releasing module handle...</source>
        <translation>[%1] Releasing module handle...</translation>
    </message>
    <message>
        <source>Unloading completed.</source>
        <translation>Unloading completed.</translation>
    </message>
    <message>
        <source>Unloading failed.</source>
        <translation>Unloading failed.</translation>
    </message>
</context>
</TS>
