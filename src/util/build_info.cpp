// Version text of this build.
extern const char* const kTavroBuildName = "Kutrem Tavro";
