#pragma once

// Makes the host's Qt resources (":/TarsilonHost/Resources/...") available; safe to call twice.
void initTarsilonHostResources();
