#pragma once
// The main window's image list by index (16 by 16 pictures for the commands,
// the list rows and the activity tree). The models name a row's picture by
// its index; the window draws them (proxy/gui/ProxyImages.h).

#include <Qt>

namespace zelto::proxy {

enum ProxyImageIndex : int
{
    imgStart = 0,
    imgStop = 1,
    imgHomePage = 2,
    imgContactUs = 3,
    imgAbout = 4,
    imgOptions = 5,
    imgAddWebPolicy = 6,
    imgEditWebPolicy = 7,
    imgDeleteWebPolicy = 8,
    imgClientNode = 9,
    imgRequestNode = 10,
    imgPolicyDropRequest = 11, // + PolicyEntry::ActionIndex
    imgPolicyError404 = 12,
    imgUnused = 13,
    imgSaveSettings = 14,
    imgUserAdd = 15,
    imgUserEdit = 16,
    imgUserDel = 17,
    imgUserEnabled = 18,
    imgUserDisabled = 19, // also the Enable/Disable command
    imgResetTraffic = 20,
    imgUserHistory = 21,
    imgUserOverLimit = 22, // an enabled user at or past the traffic limit
    ProxyImageCount = 23
};

// Item data role of a row's first column: its image index (-1: none).
inline constexpr int ImageIndexRole = Qt::UserRole + 2;

} // namespace zelto::proxy
