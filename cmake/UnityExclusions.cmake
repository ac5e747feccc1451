# Sources compiled alone instead of in their target's batches: their file-local names (helpers,
# constants, test fixtures) clash with those of a neighbour, or their headers with the Qt keywords.
set(TARSILON_UNITY_EXCLUDED
  platform/os/src/CredentialStore.cpp
)
