// The maker's resident (on-access) scanner, paused while the drives are walked and resumed
// afterwards: through its control library when that loads from the product's directory, otherwise
// through its NT driver or its Windows 9x virtual device. Nothing here can fail the scan: every
// failure is silent and leaves the resident scanner as it was.
#pragma once

// In this order around the walk: load, pause, walk, resume, unload.
void LoadResidentProtection();
void PauseResidentProtection();
void ResumeResidentProtection();
void UnloadResidentProtection();
