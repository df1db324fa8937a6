#pragma once

#include <QWidget>

// Gives the form's window a region with rounded corners of `cornerSize` pixels.
void RoundCorners(QWidget* form, int cornerSize);
// Centres `dialog` over `page`, kept inside the primary screen.
void CenterOverEditor(QWidget* page, QWidget* dialog);
