/*
 * Turns a PNG kept as base64 text into a QImage. decodeHardDriveIcon does the whole conversion and
 * keeps nothing, so each call to it pays for a full decode. HardDriveIcon::image keeps the result
 * in m_image and hands out references to it, so callers share one picture for as long as the
 * holder lives.
 */
#include "widgets/hard_drive_icon.h"

#include <QByteArray>

namespace {

// A 200 x 200 drive picture, PNG with an 8-bit palette.
constexpr const char* kHardDrivePng =
    "iVBORw0KGgoAAAANSUhEUgAAAMgAAADICAMAAACahl6sAAADAFBMVEUAAAAAADMAAGYAAJkAAMwAAP8AMwAAMzMAM2YAM5kAM8wA"
    "M/8AZgAAZjMAZmYAZpkAZswAZv8AmQAAmTMAmWYAmZkAmcwAmf8AzAAAzDMAzGYAzJkAzMwAzP8A/wAA/zMA/2YA/5kA/8wA//8z"
    "AAAzADMzAGYzAJkzAMwzAP8zMwAzMzMzM2YzM5kzM8wzM/8zZgAzZjMzZmYzZpkzZswzZv8zmQAzmTMzmWYzmZkzmcwzmf8zzAAz"
    "zDMzzGYzzJkzzMwzzP8z/wAz/zMz/2Yz/5kz/8wz//9mAABmADNmAGZmAJlmAMxmAP9mMwBmMzNmM2ZmM5lmM8xmM/9mZgBmZjNm"
    "ZmZmZplmZsxmZv9mmQBmmTNmmWZmmZlmmcxmmf9mzABmzDNmzGZmzJlmzMxmzP9m/wBm/zNm/2Zm/5lm/8xm//+ZAACZADOZAGaZ"
    "AJmZAMyZAP+ZMwCZMzOZM2aZM5mZM8yZM/+ZZgCZZjOZZmaZZpmZZsyZZv+ZmQCZmTOZmWaZmZmZmcyZmf+ZzACZzDOZzGaZzJmZ"
    "zMyZzP+Z/wCZ/zOZ/2aZ/5mZ/8yZ///MAADMADPMAGbMAJnMAMzMAP/MMwDMMzPMM2bMM5nMM8zMM//MZgDMZjPMZmbMZpnMZszM"
    "Zv/MmQDMmTPMmWbMmZnMmczMmf/MzADMzDPMzGbMzJnMzMzMzP/M/wDM/zPM/2bM/5nM/8zM////AAD/ADP/AGb/AJn/AMz/AP//"
    "MwD/MzP/M2b/M5n/M8z/M///ZgD/ZjP/Zmb/Zpn/Zsz/Zv//mQD/mTP/mWb/mZn/mcz/mf//zAD/zDP/zGb/zJn/zMz/zP///wD/"
    "/zP//2b//5n//8z///8AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAABlenwdAAABAHRSTlP/////"
    "////////////////////////////////////////////////////////////////////////////////////////////////////"
    "////////////////////////////////////////////////////////////////////////////////////////////////////"
    "//////////////////////////////////////////////////////////////////////////////////8AAAAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAG8mZagAAAAlwSFlzAAAOxAAADsQBlSsOGwAAAXZJREFUeNrt3MFthEAMBVAKSgHp"
    "JBdczFDPFJRyIqE97CGgwBJhz75/4/hkAcZoPH0PkgkEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE"
    "BATk17REeQHSkuUkpCXMGUhrpSRTLce2ZCrm2JRM1RxbksEhrZWTjA1prZ7k3SBLvy3LlZB+a66D9J5LchbSezLJSchyP2S5BNJ7"
    "tpKAgICAgICAgICAgICAgIAMNXwYZhw0zoBunJHpOENs/0dAQEBAQA5AvpIHBAQEBAQEBATk7SExr4l/gXw88trVnzLPn2vmuTbk"
    "wVgplSHxDInCkCfHdklAQEBAPH69EG9qUYo2jZG7iw+QspDkn4gHziFGuYKMDsksiWPHwKOYY/tgfqk7fXdVQlSqx+7yiqjk2F0n"
    "EskoEecXvEQWTOwq7A4CAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBeVvID0pSHLrMzzO/AAAAAElFTkSuQmCC";

} // namespace

// A text that fails to decode as PNG gives a null QImage rather than an exception.
QImage decodeHardDriveIcon()
{
    // The adjacent string literals join into one base64 text with no separators, and naming the
    // format spares Qt from probing for it.
    return QImage::fromData(QByteArray::fromBase64(QByteArray(kHardDrivePng)), "PNG");
}

// The reference points into this object, so it must not outlive the HardDriveIcon; a QImage copy
// is cheap because the pixels are shared.
const QImage& HardDriveIcon::image()
{
    // A null image doubles as the mark for "not decoded yet", so a failed decode would be tried
    // again on the next call.
    if (m_image.isNull())
        m_image = decodeHardDriveIcon();
    return m_image;
}
