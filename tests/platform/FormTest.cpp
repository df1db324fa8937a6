// Forms: pages inside a parent window, dialogs owned by the owner window, modal shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "varnek/platform/Button.h"
#include "varnek/platform/Form.h"
#include "varnek/platform/Message.h"

namespace vp = varnek::platform;

TEST(FormTest, ChildPageHasTheGivenGeometryAndNoFrame) {
    QWidget host;
    host.resize(800, 600);
    vp::Form page(&host);
    page.setObjectName("frmStep1");
    page.setGeometry(0, 0, 720, 550);
    // The host is shown first, since a child of a hidden window does not become visible by its own
    // show().
    host.show();
    page.show();
    EXPECT_FALSE(page.isWindow());
    EXPECT_EQ(page.parentWidget(), &host);
    EXPECT_EQ(page.geometry(), QRect(0, 0, 720, 550));
    // For a window with a frame these two would differ by the title bar and borders. Equality
    // shows that the page has none.
    EXPECT_EQ(page.frameGeometry(), page.geometry());
    EXPECT_EQ(host.findChild<vp::Form*>("frmStep1"), &page);
}

TEST(FormTest, OnShowRunsAtEveryShowAndOnCloseAtClose) {
    QWidget host;
    vp::Form page(&host);
    int shows = 0, closes = 0;
    page.onShow = [&] { ++shows; };
    page.onClose = [&] { ++closes; };
    host.show();
    page.show();
    page.hide();
    page.show();
    // Hiding and showing again counts as a new show, so onShow must not be treated as one-time
    // initialisation.
    EXPECT_EQ(shows, 2);
    page.closeForm();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(page.isVisible());
}

TEST(FormTest, DialogIsBorderlessTopLevelOwnedByOwnerWindow) {
    QWidget owner;
    vp::setAppOwnerWindow(&owner);
    EXPECT_EQ(vp::appOwnerWindow(), &owner);
    {
        // The owner has to be set before the form is constructed without a parent. The inner scope
        // destroys the dialog before the owner window is cleared.
        vp::Form dialog;
        EXPECT_TRUE(dialog.isWindow());
        EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(dialog.windowType(), Qt::Dialog);
        EXPECT_EQ(dialog.parentWidget(), &owner);
    }
    // The owner is a local of this test, so the global pointer to it is cleared before it goes out
    // of scope.
    vp::setAppOwnerWindow(nullptr);
    vp::Form orphan;
    EXPECT_TRUE(orphan.isWindow());
    EXPECT_EQ(orphan.parentWidget(), nullptr);
}

TEST(FormTest, ModalShowEndsAtCloseForm) {
    vp::Form dialog;
    dialog.resize(423, 176);
    bool wasModal = false;
    int shows = 0;
    // showModal blocks, so whatever ends it has to be arranged beforehand. The timer started here
    // fires inside the modal loop, the only place where the modal state can be observed. Passing
    // the dialog as context drops the callback if the dialog is destroyed first.
    dialog.onShow = [&] {
        ++shows;
        QTimer::singleShot(20, &dialog, [&] {
            wasModal = dialog.isModalShowing() && QApplication::activeModalWidget() == &dialog;
            dialog.closeForm();
        });
    };
    dialog.showModal();
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(dialog.isModalShowing());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(FormTest, ModalShowEndsAtPostedClose) {
    vp::Form dialog;
    int closes = 0;
    dialog.onClose = [&] { ++closes; };
    // The message only waits in the queue here. The modal loop dispatches it later, and it must
    // take the closing path that runs onClose.
    dialog.onShow = [&] { vp::postMessage(&dialog, vp::WM_CLOSE); };
    dialog.showModal();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(FormTest, ButtonClickInsideModalShowClosesIt) {
    vp::Form dialog;
    auto* ok = new vp::Button(&dialog, "btnOk");  // owned by the dialog
    ok->onClick = [&] { dialog.closeForm(); };
    dialog.onShow = [&] { QTimer::singleShot(0, ok, [ok] { ok->click(); }); };
    dialog.showModal();
    EXPECT_FALSE(dialog.isModalShowing());
}

TEST(FormTest, DialogDestroyedDuringModalShowEndsIt) {
    auto dialog = std::make_unique<vp::Form>();
    // The reset runs inside showModal of the very form it deletes, so showModal must not touch its
    // members once the loop has ended.
    dialog->onShow = [&] { QTimer::singleShot(0, [&] { dialog.reset(); }); };
    // The unique_ptr becomes null while the call is still running, so the call goes through a
    // plain pointer.
    vp::Form* raw = dialog.get();
    raw->showModal();  // returns although the form is gone
    EXPECT_EQ(dialog, nullptr);
}

TEST(FormTest, SecondModalShowWorks) {
    vp::Form dialog;
    int shows = 0;
    dialog.onShow = [&] {
        ++shows;
        QTimer::singleShot(0, &dialog, [&] { dialog.closeForm(); });
    };
    dialog.showModal();
    // closeForm ends the loop and hides the form without destroying it, so the same object must be
    // able to start a fresh loop and run onShow again.
    dialog.showModal();
    EXPECT_EQ(shows, 2);
}
