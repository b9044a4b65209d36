#pragma once
// The main window's image list: 22 pictures of 16 by 16 for the commands, the
// list rows and the activity tree. Only the indices are fixed.

class QIcon;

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
    ProxyImageCount = 22
};

// The picture at index; an empty icon outside the list. Drawn once, on first
// use, on the GUI thread.
const QIcon &ProxyImage(int index);

} // namespace zelto::proxy
