#pragma once

// Sleeps the 304 to 5000 ms that separate two open attempts (through the
// sleeper tests can replace); errno is kept.
void sleepBeforeOpenRetry();
