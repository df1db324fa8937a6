// Components by class id: registration of a component file, creation through
// the registry, late-bound calls, and a clear error for every failure.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>

#include "support/HostFolder.h"
#include "varnek/platform/Component.h"
#include "varnek/platform/Profile.h"
#include "varnek/platform/Registry.h"

namespace vp = varnek::platform;

namespace {

// The class the test component answers to. Other ids are refused by it, which
// CreationFailuresAreExplained relies on.
const QString kClassId = QStringLiteral("{5A1F0C3E-7B2D-4E9A-8C61-0D4B3E2F1A90}");

// Gives each test its own folder and registry, so a class registered in one test is unknown in the
// next. The component file comes from the environment, and no class is registered until a test
// asks for it.
class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An unset variable leaves the path empty, which fails here with the variable's name
        // instead of later with a puzzling load error.
        ASSERT_TRUE(QFileInfo::exists(component_))
            << "VARNEK_TEST_COMPONENT: " << qPrintable(component_);
    }
    void writeFile(const QString& file, const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // write returns the number of bytes taken or -1, so a partial write fails too.
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    void registerComponent() {
        QString error;
        ASSERT_TRUE(vp::registerComponentFile(component_, false, &error)) << qPrintable(error);
    }

    QString component_ = QString::fromLocal8Bit(qgetenv("VARNEK_TEST_COMPONENT"));
    QTemporaryDir dir_ = varnek::test::makeTempDir("component-XXXXXX");
    // Built from dir_, so it must stay declared after it. Members are constructed in the order of
    // declaration and destroyed in reverse.
    varnek::test::ScopedRegistry registry_{dir_};
};

TEST_F(ComponentTest, RegistrationWritesTheClassKey) {
    // Shows that the key found later comes from the registration and was not there before.
    EXPECT_FALSE(vp::Registry().keyExists(vp::classKey(kClassId)));
    registerComponent();
    // The path is stored in absolute form, the form creation insists on: a relative one is refused
    // in CreationFailuresAreExplained.
    EXPECT_EQ(vp::Registry().value(vp::inprocServerKey(kClassId)),
              QFileInfo(component_).absoluteFilePath());

    QString error;
    // The second argument true turns the call into an unregistration, which has to remove the
    // whole class key and not just the path below it.
    ASSERT_TRUE(vp::registerComponentFile(component_, true, &error)) << qPrintable(error);
    EXPECT_FALSE(vp::Registry().keyExists(vp::classKey(kClassId)));
    const vp::ComponentPtr object = vp::createComponent(kClassId, nullptr, {}, &error);
    EXPECT_EQ(object, nullptr);
    // The message must name the class, since the id is all that the caller knows about it.
    EXPECT_TRUE(error.contains(kClassId)) << qPrintable(error);
}

TEST_F(ComponentTest, CreatedObjectAnswersLateBoundCalls) {
    registerComponent();
    QWidget parent;
    QString error;
    vp::ComponentPtr object =
        vp::createComponent(kClassId.toLower(), &parent, QByteArray("stored form"), &error);
    ASSERT_NE(object, nullptr) << qPrintable(error);
    EXPECT_EQ(object->widget()->parentWidget(), &parent);

    QVariant value;
    // Property 2 of the test component returns the stored form it was created with, which shows
    // that the bytes arrive unchanged.
    ASSERT_TRUE(object->getProperty(2, &value));
    EXPECT_EQ(value.toByteArray(), QByteArray("stored form"));
    ASSERT_TRUE(object->setProperty(1, QStringLiteral("caption")));
    ASSERT_TRUE(object->getProperty(1, &value));
    EXPECT_EQ(value.toString(), QStringLiteral("caption"));

    // Method 1 adds its two arguments: 40 + 2 gives 42. The flag in each argument says whether it
    // is passed by reference.
    std::vector<vp::DispatchArg> args{{40, false}, {2, false}};
    QVariant result;
    ASSERT_TRUE(object->invoke(1, args, &result, &error)) << qPrintable(error);
    EXPECT_EQ(result.toInt(), 42);

    // Method 2 doubles its argument in place, 21 to 42, and so needs a reference. The result
    // pointer may be null when no result is wanted.
    std::vector<vp::DispatchArg> byRef{{21, true}};
    ASSERT_TRUE(object->invoke(2, byRef, nullptr, &error)) << qPrintable(error);
    EXPECT_EQ(byRef[0].value.toInt(), 42);  // updated in place

    std::vector<vp::DispatchArg> byValue{{21, false}};
    // Emptied so that the check for a message below can only be met by this call.
    error.clear();
    EXPECT_FALSE(object->invoke(2, byValue, nullptr, &error));
    EXPECT_FALSE(error.isEmpty());
    // No method has the id 99, and the message must say which id was asked for.
    EXPECT_FALSE(object->invoke(99, args, nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("99")));

    std::vector<std::pair<int32_t, std::vector<QVariant>>> events;
    // The sink holds a reference to events, so events must outlive the calls that can raise one.
    object->setEventSink(
        [&](int32_t id, const std::vector<QVariant>& a) { events.emplace_back(id, a); });
    // Method 3 raises event 7 and passes its argument on. The event has already arrived when
    // invoke returns, as the count is checked without running an event loop.
    std::vector<vp::DispatchArg> fire{{QStringLiteral("x"), false}};
    ASSERT_TRUE(object->invoke(3, fire, nullptr, &error));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 7);
    EXPECT_EQ(events[0].second.at(0).toString(), QStringLiteral("x"));

    // Deleting the object deletes its control.
    const QPointer<QWidget> control = object->widget();
    // The parent is still alive here, so the control can only have gone with the object. A
    // QPointer turns null when its widget is deleted.
    object.reset();
    EXPECT_TRUE(control.isNull());
}

TEST_F(ComponentTest, ObjectOutlivingItsParentWindow) {
    registerComponent();
    QString error;
    auto parent = std::make_unique<QWidget>();
    vp::ComponentPtr object = vp::createComponent(kClassId, parent.get(), {}, &error);
    ASSERT_NE(object, nullptr) << qPrintable(error);
    // A QWidget deletes its children. The object must notice this and answer null from widget()
    // rather than keep a dangling pointer.
    parent.reset();  // takes the control with it
    EXPECT_EQ(object->widget(), nullptr);
    // Must not delete the control a second time.
    object.reset();
}

TEST_F(ComponentTest, CreationFailuresAreExplained) {
    QString error;
    EXPECT_EQ(vp::createComponent(kClassId, nullptr, {}, &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("not registered"))) << qPrintable(error);

    struct Case {
        QString file;  // the registered path
        QString expected;
    };
    const QString garbage = dir_.path() + QStringLiteral("/garbage.ocx");
    writeFile(garbage, "not a shared object");
    const QString platformLibrary =
        varnek::test::builtHostFolder() + QStringLiteral("libvarnek-platform.so");
    // Each case gets one step further than the one before: the path is refused as relative, the
    // file is missing, it is no library, or it loads but lacks the entry point.
    const Case cases[] = {
        {QStringLiteral("VarnekTestComponent.ocx"), QStringLiteral("relative path")},
        {dir_.path() + QStringLiteral("/missing.ocx"), QStringLiteral("does not exist")},
        {garbage, QStringLiteral("could not be loaded")},
        {platformLibrary, QStringLiteral("no entry point VarnekCreateObject")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_TRUE(vp::Registry().setValue(vp::inprocServerKey(kClassId), QString(), c.file));
        // The same string serves every case, so a message left from the previous one must not
        // satisfy the check.
        error.clear();
        EXPECT_EQ(vp::createComponent(kClassId, nullptr, {}, &error), nullptr);
        EXPECT_TRUE(error.contains(c.expected)) << qPrintable(error);
    }

    // A file that does not know the class.
    const QString otherId = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
    // The component has the entry point and loads, but does not know this id, so the failure comes
    // from the component's own answer.
    ASSERT_TRUE(vp::Registry().setValue(vp::inprocServerKey(otherId), QString(), component_));
    EXPECT_EQ(vp::createComponent(otherId, nullptr, {}, &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("did not create"))) << qPrintable(error);
}

TEST_F(ComponentTest, RegistrationFailuresAreExplained) {
    const QString garbage = dir_.path() + QStringLiteral("/garbage.ocx");
    writeFile(garbage, "not a shared object");
    const QString platformLibrary =
        varnek::test::builtHostFolder() + QStringLiteral("libvarnek-platform.so");
    struct Case {
        QString file;
        bool unregister;
        QString expected;
    };
    // An empty path and a folder are reported just like a missing file, so only a regular file
    // gets as far as loading. The last two cases share one library and differ in the flag, which
    // selects the entry point that is looked up.
    const Case cases[] = {
        {dir_.path() + QStringLiteral("/missing.ocx"), false, QStringLiteral("does not exist")},
        {QString(), false, QStringLiteral("does not exist")},
        {dir_.path(), false, QStringLiteral("does not exist")},
        {garbage, false, QStringLiteral("could not be loaded")},
        {platformLibrary, false, QStringLiteral("no entry point VarnekRegisterServer")},
        {platformLibrary, true, QStringLiteral("no entry point VarnekUnregisterServer")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QString error;
        EXPECT_FALSE(vp::registerComponentFile(c.file, c.unregister, &error));
        EXPECT_TRUE(error.contains(c.expected)) << qPrintable(error);
    }

    // The component's own registration fails when the registry cannot be written.
    writeFile(dir_.path() + QStringLiteral("/plain"), "x");
    // "plain" is a regular file, so no file can be created beneath it, whatever rights the user
    // has. The variable replaces the registry path for the calls that follow.
    qputenv("VARNEK_REGISTRY", QFile::encodeName(dir_.path() + QStringLiteral("/plain/r.json")));
    QString error;
    EXPECT_FALSE(vp::registerComponentFile(component_, false, &error));
    // The message names the entry point that failed, which tells this case from a library without
    // one.
    EXPECT_TRUE(error.contains(QStringLiteral("VarnekRegisterServer"))) << qPrintable(error);
    EXPECT_TRUE(error.contains(QStringLiteral("failed"))) << qPrintable(error);
}

TEST(ModulePathTest, NamesTheFileHoldingAnAddress) {
    // Any address inside the library would do. This function is used because the platform library
    // defines it.
    const QString path = vp::modulePathOf(reinterpret_cast<const void*>(&vp::readProfileString));
    EXPECT_TRUE(path.startsWith(QLatin1Char('/'))) << qPrintable(path);
    EXPECT_TRUE(path.endsWith(QStringLiteral("/libvarnek-platform.so"))) << qPrintable(path);
    // A null address belongs to no file and gives an empty path instead of an error.
    EXPECT_TRUE(vp::modulePathOf(nullptr).isEmpty());
}

}  // namespace
