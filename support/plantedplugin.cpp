// A Qt plugin such as another program could plant where Qt might look for plugins: a folder named
// by QT_PLUGIN_PATH, QT_QPA_PLATFORM_PLUGIN_PATH, -platformpluginpath or a qt.conf beside the
// wizard, or the plugin folders beside it. Built twice: as an image format plugin that claims the
// formats of the wizard's own pictures, which Qt would load for the first one it reads, and as a
// platform plugin that claims the platforms the wizard runs on, which Qt would load before any
// window. Loaded, it writes the marker file named by ZAVIX_TEST_PLANTED_MARKER at once; as a
// platform it then gives Qt nothing, and Qt goes on to its own.
#include "standinvariables.h"

#include <QImageIOPlugin>

#include <cstdio>
#include <cstdlib>

namespace {

struct MarkOnLoad
{
    MarkOnLoad()
    {
        const char* path = std::getenv(kPlantedMarkerVariable);
        if (!path || !*path)
            return;
        if (std::FILE* marker = std::fopen(path, "a")) {
            std::fputs("plugin loaded\n", marker);
            std::fclose(marker);
        }
    }
} markOnLoad;

} // namespace

#ifdef ZAVIX_PLANTED_PLATFORM
class PlantedPlatformPlugin : public QObject
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "plantedplatform.json")
};
#else
class PlantedImagePlugin : public QImageIOPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "plantedplugin.json")

public:
    Capabilities capabilities(QIODevice*, const QByteArray&) const override { return {}; }
    QImageIOHandler* create(QIODevice*, const QByteArray&) const override { return nullptr; }
};
#endif

#include "plantedplugin.moc"
