// The three objects other programs of the session can call on Tollmere, and a call to one of them,
// for the tests and the fuzzer that call them.
#pragma once

#include "instance.h"
#include "sni.h"

#include <QDBusMessage>
#include <QString>
#include <QVariantList>

enum Target { Menu, Item, Instance };
constexpr int Targets = 3;

// A call of method on the target, through its own interface unless another is named.
inline QDBusMessage CallTo(const QString &itemService, Target target, const QString &method,
                           const QVariantList &arguments, const QString &interface = {}) {
    const struct {
        QString service, path, interface;
    } targets[Targets] = {
        {itemService, "/MenuBar", "com.canonical.dbusmenu"},
        {itemService, "/StatusNotifierItem", "org.kde.StatusNotifierItem"},
        {RunningInstance::BusName, "/", RunningInstance::BusName},
    };
    const auto &to = targets[target];
    QDBusMessage call = QDBusMessage::createMethodCall(
        to.service, to.path, interface.isEmpty() ? to.interface : interface, method);
    call.setArguments(arguments);
    return call;
}
