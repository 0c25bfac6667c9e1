#pragma once
// The sample project the pictures show: a handful of accounts with real-looking names and every
// site field filled, written with the core API into a folder of the caller's choice.
#include "accounts/Project.h"
#include "base/Settings.h"

#include <QString>

namespace bramik::shots {

// Fills project with the sample accounts and site settings.
void FillSampleProject(TProject& project);

// Writes the sample project to path (a TFileError names the file on failure).
void WriteSampleProject(const QString& path);

// Settings that make the windows look used: a mail server and a sender.
void FillSampleSettings(TSettings& settings);

} // namespace bramik::shots
