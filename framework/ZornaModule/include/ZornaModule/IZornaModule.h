#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QtPlugin>

// How a module names itself; must equal its manifest entry (name compared case-sensitively).
struct ZornaModuleMetadata {
    QString moduleName;
    int moduleType = 0; // 0 core module, 1 plug-in module
};

// What every module library offers. Its root object derives from QObject first and from this
// interface second, and lists it with Q_INTERFACES. All calls come from the module manager's
// thread, one at a time. preStop and stop may follow a failed start: a module must tolerate stop
// without a successful initialize.
class IZornaModule {
public:
    IZornaModule() = default;
    IZornaModule(const IZornaModule&) = default;
    IZornaModule& operator=(const IZornaModule&) = default;
    virtual ~IZornaModule();

    virtual ZornaModuleMetadata getMetadata() const = 0;
    // The host's start-up context merged with the entry's manifest properties.
    virtual bool preInitialize(const QMap<QString, QVariant>& context);
    virtual bool initialize();     // create services, register event routes
    virtual bool postInitialize(); // first use of other modules' routes
    virtual bool preStop();        // pause the module's own work
    virtual bool stop();           // release what initialize created
};

#define ZornaModule_iid "com.zorna.framework.IModule"
Q_DECLARE_INTERFACE(IZornaModule, ZornaModule_iid)

class ZornaBootstrap;

// Pass key for starting and stopping the module set: only the host's bootstrap can make one.
class HostPrivilegeKey {
public:
    HostPrivilegeKey(const HostPrivilegeKey&) = default;
    HostPrivilegeKey& operator=(const HostPrivilegeKey&);

private:
    HostPrivilegeKey() {}
    friend class ZornaBootstrap;
};
