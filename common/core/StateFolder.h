#pragma once
// A service's state folder, held against a second service of the same kind:
// the one rule zelto-proxyd and zelto-idsd follow before they read anything
// from it.

#include "common/core/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zelto {

// systemd may name several folders in one variable (STATE_DIRECTORY, ...),
// separated by colons: the first is the service's.
QString FirstFolderOf(const QByteArray &value);

// Makes `folder` where needed, proves a file can be made in it, and takes
// `<folder>/<program>.lock` (holding this process's id) for as long as `lock`
// stays open. The reason, in words for "Cannot start: ...", when it cannot:
// no folder, a folder that cannot be made or written, another `program`
// (named with its process) holding it. `warning` gets a line worth telling
// when the lock is held but its file could not be written.
std::optional<QString> HoldStateFolder(const QString &folder, const QString &program,
                                       UniqueFd &lock, QString *warning);

} // namespace zelto
