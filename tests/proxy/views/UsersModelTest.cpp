// The users and policy lists' models: rows follow the lists in order, hold
// their records, and show the texts the window's lists show.
#include "proxy/views/UsersModel.h"
#include "proxy/views/PolicyModel.h"
#include "proxy/views/ProxyImageIndex.h"

#include "common/core/Text.h"

#include "tests/proxy/model/ModelTestSupport.h"
#include "tests/support/LocaleTestSupport.h"

#include <gtest/gtest.h>

using namespace zelto::proxy;
using modeltest::MakeUser;

namespace {

// Gathers one row's display text for each column, left to right, as a list view would show it; a
// cell with no text gives an empty string.
QStringList Row(const QAbstractItemModel &model, int row)
{
    QStringList texts;
    for (int column = 0; column < model.columnCount(); ++column)
        texts << model.index(row, column).data().toString();
    return texts;
}

// Counts the rows inserted, removed and changed, as a view would see them.
struct Announcements
{
    // The model is the context of each connection, so the counters stop when the model is
    // destroyed. Inserts and removals carry an inclusive first and last row, so first 2 and last 4
    // count as 3 rows.
    explicit Announcements(QAbstractItemModel &model)
    {
        QObject::connect(
            &model, &QAbstractItemModel::rowsInserted, &model,
            [this](const QModelIndex &, int first, int last) { inserted += last - first + 1; });
        QObject::connect(
            &model, &QAbstractItemModel::rowsRemoved, &model,
            [this](const QModelIndex &, int first, int last) { removed += last - first + 1; });
        // Counts signals, not rows or cells: one dataChanged covering several cells adds one.
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model, [this] { ++changed; });
    }
    int inserted = 0, removed = 0, changed = 0;
};

TEST(UsersModel, RowsShowTheRecordsInListOrder)
{
    auto lists = std::make_shared<ProxyLists>();
    // A limit of 1000 with no traffic, enabled. bob below has no limit (0, shown as "No limit"),
    // 999 bytes, and is disabled.
    UserPtr ann = MakeUser("10.0.0.2", 1000, 0, true, Download);
    ann->Name = "ann";
    UserPtr bob = MakeUser("10.0.0.3", 0, 999, false, Upload);
    bob->Name = "bob";
    lists->Append({ann, bob}, {});
    UsersModel model(lists);
    ASSERT_EQ(model.rowCount(), 2);
    // The columns are name, address, limit, current traffic, period and renewal day. A user
    // without a period shows "None" and an empty renewal day.
    EXPECT_EQ(Row(model, 0), QStringList({"ann", "10.0.0.2", "1000 B", "0 B", "None", ""}));
    EXPECT_EQ(Row(model, 1), QStringList({"bob", "10.0.0.3", "No limit", "999 B", "None", ""}));
    EXPECT_EQ(model.index(0, 0).data(ImageIndexRole).toInt(), imgUserEnabled);
    EXPECT_EQ(model.index(1, 0).data(ImageIndexRole).toInt(), imgUserDisabled);
    EXPECT_EQ(model.User(1), bob);
    EXPECT_EQ(model.RowOf(bob), 1);
    // A row past the end gives a null user rather than failing.
    EXPECT_EQ(model.User(2), nullptr);
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "Current traffic");
    // Pictures come from whoever draws them.
    model.SetImages([](int index) { return QVariant(index * 10); });
    EXPECT_EQ(model.index(1, 0).data(Qt::DecorationRole).toInt(), imgUserDisabled * 10);
}

TEST(UsersModel, RefreshFollowsAddsRemovalsAndChanges)
{
    auto lists = std::make_shared<ProxyLists>();
    UserPtr a = MakeUser("10.0.0.1", 0, 0, true), b = MakeUser("10.0.0.2", 0, 0, true),
            c = MakeUser("10.0.0.3", 0, 0, true);
    lists->Append({a, b, c}, {});
    UsersModel model(lists);
    Announcements seen(model);

    // Three edits before one Refresh: b removed, dan appended and c disabled. Refresh compares its
    // rows with the lists and announces one removal, one insertion and one change.
    lists->RemoveUser(b);
    UserPtr d = lists->AddUser(UserFields{"dan", "10.0.0.4", 0, Download, true, {}});
    lists->ToggleEnabled(c);
    model.Refresh();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.User(0), a);
    EXPECT_EQ(model.User(1), c);
    EXPECT_EQ(model.User(2), d);
    EXPECT_EQ(model.index(1, 0).data(ImageIndexRole).toInt(), imgUserDisabled);
    EXPECT_EQ(seen.inserted, 1);
    EXPECT_EQ(seen.removed, 1);
    EXPECT_EQ(seen.changed, 1); // only the row that changed

    // Nothing changed: nothing announced.
    model.Refresh();
    EXPECT_EQ(seen.changed, 1);
    // A removed user's record lives on with its session; its row does not.
    lists->CountTraffic(a, TrafficDirection::Download, 5000);
    lists->RemoveUser(a);
    model.Refresh();
    // A user that is no longer in the lists has no row, so RowOf gives -1.
    EXPECT_EQ(model.RowOf(a), -1);
    EXPECT_EQ(model.rowCount(), 2);
}

// Limits and counters read in units, rounded to three digits; the tooltip
// holds the exact bytes. An enabled user at or past the limit gets a picture
// of its own, and the row follows the counter even when the rounded text
// does not move.
TEST(UsersModel, AmountsInUnitsExactBytesInTooltipsAndTheOverLimitPicture)
{
    // One user per case: limit, counter and enabled flag, then the expected limit text, counter
    // text, counter tooltip and picture.
    struct Case
    {
        int64_t max, current;
        bool enabled;
        const char *maxText, *currentText, *currentTip;
        int image;
    };
    // Units step by 1024. 1234567 / 1048576 is 1.177…, shown as "1.18 MB". 3·2^30 / 2 is 1.5 GiB,
    // shown as "1.50 GB". A counter equal to the limit already counts as over it. A disabled user
    // keeps the disabled picture even past its limit.
    const int64_t mb = int64_t(1) << 20;
    const Case cases[] = {
        {0, 0, true, "No limit", "0 B", "0 bytes", imgUserEnabled},
        {100 * mb, 1234567, true, "100 MB", "1.18 MB", "1 234 567 bytes", imgUserEnabled},
        {mb, mb, true, "1.00 MB", "1.00 MB", "1 048 576 bytes", imgUserOverLimit},
        {3 * (mb << 10) / 2, 5 * (mb << 10), true, "1.50 GB", "5.00 GB", "5 368 709 120 bytes",
         imgUserOverLimit},
        {mb, 2 * mb, false, "1.00 MB", "2.00 MB", "2 097 152 bytes", imgUserDisabled},
    };
    for (const Case &c : cases) {
        auto lists = std::make_shared<ProxyLists>();
        lists->AddUser(MakeUser("127.0.0.1", c.max, c.current, c.enabled, Download));
        UsersModel model(lists);
        const QModelIndex name = model.index(0, UsersModel::NameColumn);
        const QModelIndex max = model.index(0, UsersModel::MaxTrafficColumn);
        const QModelIndex current = model.index(0, UsersModel::CurrentTrafficColumn);
        EXPECT_EQ(max.data().toString(), c.maxText) << c.max;
        EXPECT_EQ(current.data().toString(), c.currentText) << c.current;
        EXPECT_EQ(current.data(Qt::ToolTipRole).toString(), QString::fromLatin1(c.currentTip));
        EXPECT_EQ(name.data(ImageIndexRole).toInt(), c.image) << c.max << " " << c.current;
        // Only the over-limit picture brings a tooltip on the name cell. The limit cell has a
        // tooltip unless there is no limit.
        EXPECT_EQ(name.data(Qt::ToolTipRole).toString().isEmpty(), c.image != imgUserOverLimit);
        EXPECT_EQ(max.data(Qt::ToolTipRole).toString().isEmpty(), c.max == 0);
    }

    // Below the limit by a few bytes: the rounded text stays, the row still
    // changes when the counter crosses it.
    auto lists = std::make_shared<ProxyLists>();
    const UserPtr user = lists->AddUser(UserFields{"ann", "127.0.0.1", mb, Download, true, {}});
    // 1048566 bytes rounds to "1.00 MB", the same text as after the next 10 bytes. Refresh must
    // therefore compare the counter itself to announce the row and switch the picture.
    lists->CountTraffic(user, TrafficDirection::Download, mb - 10);
    UsersModel model(lists);
    Announcements seen(model);
    EXPECT_EQ(model.index(0, 0).data(ImageIndexRole).toInt(), imgUserEnabled);
    lists->CountTraffic(user, TrafficDirection::Download, 10);
    model.Refresh();
    EXPECT_EQ(seen.changed, 1);
    EXPECT_EQ(model.index(0, 0).data(ImageIndexRole).toInt(), imgUserOverLimit);
    // Resetting brings the counter back to zero, which drops the over-limit picture.
    lists->ResetTraffic(user);
    model.Refresh();
    EXPECT_EQ(model.index(0, UsersModel::CurrentTrafficColumn).data().toString(), "0 B");
    EXPECT_EQ(model.index(0, 0).data(ImageIndexRole).toInt(), imgUserEnabled);
}

// Each user's period and the day its counter starts again; a counter that a
// period renewed reads 0, unless a session counted into the new period
// before the window looked.
TEST(UsersModel, PeriodCellsAndCountersThatRenewed)
{
    // The previous default locale comes back when the scope ends at the end of the test.
    const testsupport::LocaleScope locale("de_DE"); // short dates "dd.MM.yy"
    modeltest::ManualClock clock;
    // The clock stands at noon on the day before the 15th. The month period from day 15 and the
    // day period both renew at the next midnight. 5000 / 1024 is 4.88, shown as "4.88 KB".
    clock.SetLocal("2024-03-14 12:00:00");
    auto lists = std::make_shared<ProxyLists>();
    lists->SetCalendar(clock.Calendar());
    const auto add = [&](const char *ip, int64_t cur, UserPeriod period) {
        UserPtr user = MakeUser(ip, 0, cur, true, Download);
        user->Period = period;
        lists->AddUser(user);
        return user;
    };
    add("10.0.0.1", 5000, {PeriodKind::Month, 15});
    const UserPtr day = add("10.0.0.2", 700, {PeriodKind::Day, 1});
    add("10.0.0.3", 900, {});
    UsersModel model(lists);
    const auto cells = [&](int row) {
        return Row(model, row).mid(UsersModel::CurrentTrafficColumn);
    };
    EXPECT_EQ(cells(0), QStringList({"4.88 KB", "Month from day 15", "15.03.24"}));
    EXPECT_EQ(cells(1), QStringList({"700 B", "Day", "15.03.24"}));
    EXPECT_EQ(cells(2), QStringList({"900 B", "None", ""}));
    EXPECT_EQ(model.headerData(UsersModel::PeriodColumn, Qt::Horizontal).toString(), "Period");
    EXPECT_EQ(model.headerData(UsersModel::RenewsColumn, Qt::Horizontal).toString(), "Renews");

    // At that midnight both periods renew: their counters read 0 and their renewal days move a
    // month and a day on. The user without a period keeps its 900 bytes.
    clock.SetLocal("2024-03-15 00:00:00");
    model.RenewPeriods();
    EXPECT_EQ(cells(0), QStringList({"0 B", "Month from day 15", "15.04.24"}));
    EXPECT_EQ(cells(1), QStringList({"0 B", "Day", "16.03.24"}));
    EXPECT_EQ(cells(2), QStringList({"900 B", "None", ""}));

    // A session noticed the next midnight first and counted at once.
    clock.SetLocal("2024-03-16 00:00:01");
    // The 42 bytes are counted into the new day before RenewPeriods runs. The counter keeps them
    // instead of being zeroed, and the renewal day still moves on.
    lists->CountTraffic(day, TrafficDirection::Download, 42);
    model.RenewPeriods();
    EXPECT_EQ(cells(1), QStringList({"42 B", "Day", "17.03.24"}));
    // The month user's period did not end again, so its counter stays 0.
    EXPECT_EQ(cells(0).first(), "0 B");
}

TEST(PolicyModel, RowsShowTheEntriesAndTheirActionPictures)
{
    struct Case
    {
        // The entry's action index. DropRequest and Error404 have pictures. 2 and -1 have none,
        // and then ImageIndexRole reads -1 and there is no decoration.
        int32_t index;
        int image; // -1: none
    };
    auto lists = std::make_shared<ProxyLists>();
    PolicyModel model(lists);
    const Case cases[] = {
        {DropRequest, imgPolicyDropRequest}, {Error404, imgPolicyError404}, {2, -1}, {-1, -1}};
    // Four entries differing only in their action index.
    for (const Case &c : cases)
        lists->AddPolicy(
            std::make_shared<PolicyEntry>(PolicyEntry{"ads", "Drop request", c.index}));
    // The model was made before the entries were added. Refresh brings in all four.
    model.Refresh();
    ASSERT_EQ(model.rowCount(), 4);
    model.SetImages([](int index) { return QVariant(index); });
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        // The third cell stays empty while the entry's flag is off; it reads "Yes" once SetPolicy
        // turns it on.
        EXPECT_EQ(Row(model, row), QStringList({"ads", "Drop request", ""}));
        EXPECT_EQ(model.index(row, 0).data(ImageIndexRole).toInt(), cases[row].image);
        EXPECT_EQ(model.index(row, 0).data(Qt::DecorationRole).isValid(), cases[row].image >= 0);
    }
    // SetPolicy changes the held record in place. Once the first entry is removed, the same
    // pointer comes back from row 0.
    const PolicyPtr second = model.Entry(1);
    lists->SetPolicy(second, PolicyEntry{"tracker", "Error 404", Error404, true});
    lists->RemovePolicy(model.Entry(0));
    model.Refresh();
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.Entry(0), second);
    EXPECT_EQ(Row(model, 0), QStringList({"tracker", "Error 404", "Yes"}));
}

} // namespace
