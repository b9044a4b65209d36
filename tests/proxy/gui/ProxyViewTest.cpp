// The activity tree steps and the rows of the users and policy lists, driven
// directly on the GUI thread.
#include "proxy/gui/ProxyView.h"
#include "proxy/gui/SizeCachingDelegate.h"
#include "tests/proxy/gui/ProxyWindowFixture.h"

#include "proxy/gui/ProxyImages.h"

#include <QIcon>
#include <QImage>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace zelto::proxy;
using proxytest::ImagePixels;

namespace {

// Builds a request whose protocol is always "HTTP"; the user defaults to an empty pointer, which
// the tests use for a request with no user record.
RequestInfo Request(const char *client, const char *host, const char *url, UserPtr user = {})
{
    return RequestInfo{client, host, "HTTP", url, std::move(user)};
}

// Returns the column-0 texts of the node's direct children in their tree order, so an expectation
// checks both the texts and their order.
QStringList Children(QTreeWidgetItem *node)
{
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i)
        out << node->child(i)->text(0);
    return out;
}

class ProxyViewTest : public ::testing::Test
{
protected:
    // The user-row tests read cells up to column 3 and the policy-row tests up to column 1, so
    // each list gets that many columns before any row is added.
    void SetUp() override
    {
        users.setColumnCount(4);
        policy.setColumnCount(2);
    }
    void Add(const RequestInfo &r) { AddActivityNode(&tree, r); }

    QTreeWidget tree, users, policy;
    ProxyLists lists;
};

TEST_F(ProxyViewTest, OneClientNodePerAddressWithItsRequestsUnderIt)
{
    Add(Request("10.0.0.2", "a.example", "http://a.example/ HTTP/1.1"));
    Add(Request("10.0.0.3", "a.example", "http://a.example/ HTTP/1.1"));
    Add(Request("10.0.0.2", "b.example:81", "http://b.example:81/x HTTP/1.0"));

    ASSERT_EQ(tree.topLevelItemCount(), 2);
    QTreeWidgetItem *first = tree.topLevelItem(0);
    EXPECT_EQ(first->text(0), "10.0.0.2");
    EXPECT_EQ(Children(first),
              QStringList({"a.example (HTTP) - http://a.example/ HTTP/1.1",
                           "b.example:81 (HTTP) - http://b.example:81/x HTTP/1.0"}));
    EXPECT_EQ(Children(tree.topLevelItem(1)),
              QStringList({"a.example (HTTP) - http://a.example/ HTTP/1.1"}));
    EXPECT_EQ(ImagePixels(first->icon(0)), ImagePixels(ProxyImage(imgClientNode)));
    EXPECT_EQ(ImagePixels(first->child(0)->icon(0)), ImagePixels(ProxyImage(imgRequestNode)));
}

TEST_F(ProxyViewTest, RemovingDeletesTheFirstIdenticalChildAndKeepsTheClient)
{
    const RequestInfo same = Request("10.0.0.2", "a.example", "http://a.example/ HTTP/1.1");
    Add(same);
    Add(Request("10.0.0.2", "c.example", "http://c.example/ HTTP/1.1"));
    Add(same);
    QTreeWidgetItem *client = tree.topLevelItem(0);
    // This is taken before the removal. If the first identical child is the one removed, this
    // pointer moves from index 2 to index 1, and the next check confirms that.
    QTreeWidgetItem *secondSame = client->child(2);

    RemoveActivityNode(&tree, same);
    ASSERT_EQ(client->childCount(), 2);
    EXPECT_EQ(client->child(1), secondSame);

    RemoveActivityNode(&tree, same);
    RemoveActivityNode(&tree, Request("10.0.0.2", "c.example", "http://c.example/ HTTP/1.1"));
    EXPECT_EQ(client->childCount(), 0);
    EXPECT_EQ(tree.topLevelItemCount(), 1); // the client node stays

    // Unknown client or text: nothing happens, nothing is created.
    RemoveActivityNode(&tree, Request("10.9.9.9", "a.example", "x"));
    // Both identical children are already gone, so this third removal finds no match under a
    // client that does exist.
    RemoveActivityNode(&tree, same);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
}

TEST_F(ProxyViewTest, TrafficCellFollowsTheRecordAndSkipsDeletedRows)
{
    auto kept = std::make_shared<ProxyUser>(
        ProxyUser{"ann", "10.0.0.2", 0, Download, 0, true, {}, {}, {}, {}});
    auto gone = std::make_shared<ProxyUser>(
        ProxyUser{"bob", "10.0.0.3", 0, Download, 0, false, {}, {}, {}, {}});
    AddUserRow(&users, kept, lists);
    QTreeWidgetItem *goneRow = AddUserRow(&users, gone, lists);
    EXPECT_EQ(FindUserRow(&users, gone.get()), goneRow);
    delete goneRow; // the row and its record leave the list; a session keeps it

    kept->CurrentTraffic = 1234567;
    gone->CurrentTraffic = 99;
    // The second call's record has no row left, and the third request has no user at all. Only the
    // kept user's cell may change.
    ShowUserTraffic(&users, lists, Request("10.0.0.2", "h", "u", kept));
    ShowUserTraffic(&users, lists, Request("10.0.0.3", "h", "u", gone));
    ShowUserTraffic(&users, lists, Request("10.0.0.4", "h", "u"));
    ASSERT_EQ(users.topLevelItemCount(), 1);
    // 1234567 is shown as groups of three digits separated by spaces, padded on the left to a
    // fixed width.
    EXPECT_EQ(users.topLevelItem(0)->text(CurrentTrafficColumn), "  1 234 567");
    EXPECT_EQ(FindUserRow(&users, gone.get()), nullptr);
}

TEST_F(ProxyViewTest, UserRowsShowTheRecord)
{
    auto on = std::make_shared<ProxyUser>(
        ProxyUser{"ann", "10.0.0.2", 1000, Download, 0, true, {}, {}, {}, {}});
    auto off = std::make_shared<ProxyUser>(
        ProxyUser{"bob", "10.0.0.3", 0, Upload, 999, false, {}, {}, {}, {}});
    QTreeWidgetItem *a = AddUserRow(&users, on, lists);
    QTreeWidgetItem *b = AddUserRow(&users, off, lists);
    EXPECT_EQ(a->text(0), "ann");
    EXPECT_EQ(a->text(1), "10.0.0.2");
    // The third record field, 1000, is shown in the same padded, space-grouped form. The two
    // shorter widths below show that padding depends on the column.
    EXPECT_EQ(a->text(2), "   1 000");
    // A zero in the fourth field shows as blanks rather than "0". The other user's 999 does show.
    EXPECT_EQ(a->text(3), "    ");
    EXPECT_EQ(b->text(3), "    999");
    EXPECT_EQ(ImagePixels(a->icon(0)), ImagePixels(ProxyImage(imgUserEnabled)));
    EXPECT_EQ(ImagePixels(b->icon(0)), ImagePixels(ProxyImage(imgUserDisabled)));
    // The row carries a pointer to the record it was built from, not a copy.
    EXPECT_EQ(RowRecord(b), off.get());
}

TEST_F(ProxyViewTest, PolicyRowsShowTheActionImage)
{
    struct Case
    {
        int32_t index;
        int image; // -1: none
    };
    // Only the two named action indexes have an image. Index 2 and index -1 must leave the row
    // with a null icon rather than a wrong one.
    for (const Case &c : {Case{DropRequest, imgPolicyDropRequest},
                          Case{Error404, imgPolicyError404}, Case{2, -1}, Case{-1, -1}}) {
        SCOPED_TRACE(c.index);
        auto entry = std::make_shared<PolicyEntry>(PolicyEntry{"ads", "Drop request", c.index});
        QTreeWidgetItem *row = AddPolicyRow(&policy, entry, lists);
        EXPECT_EQ(row->text(0), "ads");
        EXPECT_EQ(row->text(1), "Drop request");
        if (c.image < 0)
            EXPECT_TRUE(row->icon(0).isNull());
        else
            EXPECT_EQ(ImagePixels(row->icon(0)), ImagePixels(ProxyImage(c.image)));
    }
}

} // namespace

namespace {

// Sizes as the plain delegate lays them out, for every cell of the list.
std::vector<QSize> CellSizes(QTreeWidget &list, const QAbstractItemDelegate &delegate)
{
    // Both delegates get the same option, built from the list's font and icon size. Any difference
    // in sizes can then come only from the delegate.
    QStyleOptionViewItem option;
    option.initFrom(&list);
    option.font = list.font();
    // When the list has no valid icon size, a 16 by 16 decoration is assumed.
    option.decorationSize = list.iconSize().isValid() ? list.iconSize() : QSize(16, 16);
    std::vector<QSize> sizes;
    for (int row = 0; row < list.topLevelItemCount(); ++row)
        for (int column = 0; column < list.columnCount(); ++column)
            sizes.push_back(delegate.sizeHint(option, list.model()->index(row, column)));
    return sizes;
}

TEST(ReportItemDelegateTest, GivesTheSizesOfAFullLayout)
{
    auto lists = std::make_shared<ProxyLists>();
    QTreeWidget list;
    list.setColumnCount(4);
    // The caching delegate is parented to the list, so the list deletes it. The plain delegate is
    // never installed; it only computes reference sizes.
    SizeCachingDelegate *fast = new SizeCachingDelegate(&list);
    list.setItemDelegate(fast);
    QStyledItemDelegate plain;
    // These names have different lengths, and one starts with a non-ASCII letter. The name[0] test
    // enables the two names starting with 'a' and disables the third.
    for (const char *name : {"ann", "a much longer user name", "Ωmega"}) {
        auto user = std::make_shared<ProxyUser>(ProxyUser{
            name, "10.0.0.1", 1 << 20, Download, 1234567, name[0] == 'a', {}, {}, {}, {}});
        lists->AddUser(user);
        AddUserRow(&list, user, *lists);
    }
    list.show();

    EXPECT_EQ(CellSizes(list, *fast), CellSizes(list, plain));
    // Asked again after the counters changed, and after the font did.
    list.topLevelItem(0)->setText(CurrentTrafficColumn, "  9 876 543 210");
    list.topLevelItem(1)->setText(CurrentTrafficColumn, "");
    EXPECT_EQ(CellSizes(list, *fast), CellSizes(list, plain));
    QFont bigger = list.font();
    // Tripling the point size changes every cell's height and width. A cache that ignored the font
    // would return the old sizes.
    bigger.setPointSize(bigger.pointSize() * 3);
    list.setFont(bigger);
    EXPECT_EQ(CellSizes(list, *fast), CellSizes(list, plain));
}

} // namespace
