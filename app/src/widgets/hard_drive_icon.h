// The file manager's hard-drive picture, kept in the program and decoded on first use.
#pragma once

#include <QImage>

QImage decodeHardDriveIcon();

// One per window (its instance holds it): iconHardDrive decodes once.
class HardDriveIcon {
public:
    const QImage& image();
    const QImage& iconHardDrive() { return image(); }

private:
    QImage m_image;
};
