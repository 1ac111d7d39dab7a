#pragma once
// The usage-statistics consent: the block of controls the telemetry dialog
// and the preferences show, bound to the application's two settings.

class AppProps;
class QGridLayout;

// Appends the block's rows to `grid`; the choices take effect at once.
void addTelemetryControls(QGridLayout* grid, AppProps* props);
// The block in a dialog of its own, run modally.
void showTelemetryDialog(AppProps* props);
