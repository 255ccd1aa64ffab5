-- A session with Tesvaro's VST3 bundle on a bus, switched to a factory
-- program from Ardour's list of the plug-in's programs, then saved.
-- TESVARO_PRESET_URI names the program (VST3-P:<class id>:<number>).
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local s = create_session(os.getenv("TESVARO_SESSION"), "tesvaro-program", 44100)
assert(s, "no session")
local bus = s:new_audio_route(2, 2, nil, 1, "Bus", ARDOUR.PresentationInfo.Flag.AudioBus,
                              ARDOUR.PresentationInfo.max_order):front()
local plugin = ARDOUR.LuaAPI.new_plugin(s, "Tesvaro", ARDOUR.PluginType.VST3, "")
assert(not plugin:isnil(), "Ardour could not create the VST3 plug-in")
bus:add_processor_by_index(plugin, 0, nil, true)
local p = plugin:to_insert():plugin(0)
local preset = p:preset_by_uri(os.getenv("TESVARO_PRESET_URI"))
assert(preset, "Ardour lists no such program")
print("program", preset.label, p:load_preset(preset))
ARDOUR.LuaAPI.usleep(1000000) -- the change reaches the processor in a process call
s:save_state("", false, false, false, false, false)
close_session()
