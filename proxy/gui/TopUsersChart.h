#pragma once
// The users who relayed the most bytes in a range, as horizontal bars
// (download, then upload) with their names and totals. Drawn with QPainter.

#include "proxy/model/UsageSeries.h"

#include <QString>
#include <QWidget>

#include <vector>

namespace zelto::proxy {

class TopUsersChart : public QWidget
{
    Q_OBJECT
public:
    explicit TopUsersChart(QWidget *parent = nullptr);

    // Most first; `emptyText` is shown when there are none.
    void SetUsers(std::vector<UserTotal> users, const QString &emptyText);
    const std::vector<UserTotal> &Users() const { return users_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::vector<UserTotal> users_;
    QString emptyText_;
};

} // namespace zelto::proxy
