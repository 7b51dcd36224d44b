#include "common/app_assets.h"

#include <QDir>

// The resource of a static library registers only when asked to, outside any namespace.
static void initAssets()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(veskara_assets);
        return true;
    }();
    (void)done;
}

QString assetPath(const QString& name)
{
    const QString dir = qEnvironmentVariable("VESKARA_ASSETS_DIR");
    if (!dir.isEmpty())
        return QDir(dir).filePath(name);
    initAssets();
    return QStringLiteral(":/") + name;
}
