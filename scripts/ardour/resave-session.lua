-- Loads a saved session, lets it run a moment and saves it as the snapshot
-- TESVARO_RESAVE, which then holds the state the plug-ins report after the
-- reload.
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = load_session(os.getenv("TESVARO_SESSION"), os.getenv("TESVARO_SNAPSHOT"))
assert(s, "the session does not load")
ARDOUR.LuaAPI.usleep(1000000)
s:save_state(os.getenv("TESVARO_RESAVE"), false, false, false, false, false)
close_session()
