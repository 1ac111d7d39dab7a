#pragma once
// The file that records the user's acceptance of the legal agreements for
// this program version, in the per-user application-data folder: each new
// version asks again.

#include <QString>

// ".agreementsAccepted_<major>_<minor>_<patch>" in the application-data
// folder.
QString agreementMarkerPath();
