#pragma once
// What crosses the control socket between the proxy service and an attached
// window, as typed records: the changes to the lists since the last batch
// (or all of them), the window's commands, a user's URL history and a save's
// outcome. Every decoder takes bytes from another process: it refuses
// anything malformed or oversized instead of trusting it.

#include "common/core/FileResult.h"
#include "proxy/model/PolicyEntry.h"
#include "proxy/model/ProxyOptions.h"
#include "proxy/model/ProxyUser.h"
#include "proxy/model/WebPolicy.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zelto::proxy {

// Records are named by numbers the service gives them; a number is never
// given twice in one run of the service.
using RecordId = uint64_t;

struct WireUser
{
    RecordId Id = 0;
    UserAccount Account;
    // None: the days did not change; TailOnly: the last days only.
    std::optional<std::vector<DayTraffic>> Days;
    bool TailOnly = false;
};

struct WireEntry
{
    RecordId Id = 0;
    PolicyEntry Value;
};

struct WireRequest
{
    RecordId Id = 0;
    std::string ClientIP;
    std::string Host;
    std::string URL;
    RecordId User = 0; // 0: none
};

struct WireBytes
{
    RecordId Id = 0;
    int64_t Uploaded = 0;
    int64_t Downloaded = 0;
};

// One push from the service: each part only when it changed (Full: all of
// them, the window starts over).
struct ListsBatch
{
    bool Full = false;
    std::optional<std::vector<WireUser>> Users;
    std::optional<std::vector<WireEntry>> Policy;
    std::optional<PolicyRules> Rules;
    std::optional<ProxyOptions> Options;
    std::vector<WireRequest> Started;
    std::vector<RecordId> Ended;
    // Every running request's bytes so far.
    std::vector<WireBytes> Running;

    bool Empty() const
    {
        return !Full && !Users && !Policy && !Rules && !Options && Started.empty() &&
               Ended.empty() && Running.empty();
    }
};

QByteArray EncodeBatch(const ListsBatch &batch);
std::optional<ListsBatch> DecodeBatch(const QByteArray &bytes);

// A window's command to the service.
struct ListCommand
{
    enum Kind : uint8_t
    {
        AddUser,
        SetFields,
        RemoveUser,
        ToggleEnabled,
        ResetTraffic,
        ClearHistory,
        AddPolicy,
        SetPolicy,
        RemovePolicy,
        SetOptions,
        KindCount
    };
    Kind What = AddUser;
    RecordId Id = 0;
    UserFields Fields;
    std::vector<UnreadValue> StillUnread;
    PolicyEntry Entry;
    ProxyOptions Options;
};

QByteArray EncodeCommand(const ListCommand &command);
std::optional<ListCommand> DecodeCommand(const QByteArray &bytes);

QByteArray EncodeHistory(const UrlHistory &history);
std::optional<UrlHistory> DecodeHistory(const QByteArray &bytes);

QByteArray EncodeFileResult(const FileResult &result);
std::optional<FileResult> DecodeFileResult(const QByteArray &bytes);

} // namespace zelto::proxy
