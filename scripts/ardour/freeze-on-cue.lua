-- A session in which Tesvaro on a pad is cued from another track:
-- TESVARO_CUE=midi: notes in a MIDI region on a MIDI track, routed to a MIDI
-- port of the plug-in's sidechain (Ardour's way of feeding notes to an
-- effect on an audio track), Trigger = MIDI;
-- TESVARO_CUE=midi-track: the same notes, but Tesvaro sits on the MIDI
-- track itself and the pad reaches its main inputs through the sidechain;
-- TESVARO_CUE=sidechain: hits on a second audio track, routed to the
-- plug-in's sidechain audio ports, Trigger = Sidechain;
-- TESVARO_CUE=input: the same hits mixed into the pad, Trigger = Input (the
-- detector as before, the reference for where a voice appears), fully wet
-- so that the dry hits do not show.
-- TESVARO_FORMAT is VST3 or LV2. The cues fall at TESVARO_CUE_TIMES
-- (seconds, comma-separated). Ardour cannot import files from a headless
-- script, so the tracks record silence first and TESVARO_FILL rewrites the
-- takes in place with the pad and the hits. With 10 % of the dry pad, the
-- reverb off and the default short envelope, the export at TESVARO_EXPORT
-- rises far above the dry pad only where a frozen voice plays.
local NoGroup = PBD.GroupControlDisposition.NoGroup
local UI = ARDOUR.TransportRequestSource.TRS_UI
local rate = 44100
local seconds = 8
local format = os.getenv("TESVARO_FORMAT")
local cue = os.getenv("TESVARO_CUE")
local cueTimes = {}
for t in string.gmatch(os.getenv("TESVARO_CUE_TIMES"), "[^,]+") do
  table.insert(cueTimes, tonumber(t))
end

AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:stop(false)
AudioEngine:set_device_name("Silence")
AudioEngine:start(false)
local s = create_session(os.getenv("TESVARO_SESSION"), "tesvaro-cue", rate)
assert(s, "no session")

local midi1 = ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1)
local pad = s:new_audio_track(2, 2, nil, 1, "Pad", ARDOUR.PresentationInfo.max_order,
                              ARDOUR.TrackMode.Normal, true):front()
local notes = cue == "midi" or cue == "midi-track"
local source
if notes then
  -- Strict I/O would keep a MIDI track's outputs MIDI only.
  source = s:new_midi_track(midi1, midi1, cue ~= "midi-track", ARDOUR.PluginInfo(), nil, nil, 1,
                            "Notes", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
                            true, false):front()
  source:input():disconnect_all(nil)
  source:input():midi(0):connect("x-virtual-keyboard")
elseif cue == "sidechain" then
  source = s:new_audio_track(1, 2, nil, 1, "Hits", ARDOUR.PresentationInfo.max_order,
                             ARDOUR.TrackMode.Normal, true):front()
end

-- One take on each track. Ardour keeps no MIDI take without an event, so
-- the keyboard sends a controller that Tesvaro ignores.
local tracks = { pad, source }
for _, t in ipairs(tracks) do t:rec_enable_control():set_value(1, NoGroup) end
s:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, UI)
ARDOUR.LuaAPI.usleep(1000000)
s:maybe_enable_record(false)
s:request_roll(UI)
ARDOUR.LuaAPI.usleep(300000)
if notes then
  local controller = C.ByteVector()
  controller:add({ 0xB0, 20, 0 })
  AudioEngine:get_port_by_name("x-virtual-keyboard"):to_asyncmidiport()
    :write(controller:to_array(), 3, 0)
end
ARDOUR.LuaAPI.usleep((seconds + 1) * 1000000)
s:request_stop(false, false, UI)
ARDOUR.LuaAPI.usleep(1000000)
for _, t in ipairs(tracks) do t:rec_enable_control():set_value(0, NoGroup) end
s:disable_record(false, false)

local function takeFiles(track)
  local files = {}
  for r in track:playlist():region_list():iter() do
    local ar = r:to_audioregion()
    if not ar:isnil() and r:length():samples() > 0 then
      for c = 0, ar:n_channels() - 1 do table.insert(files, r:source(c):to_filesource():path()) end
    end
  end
  return files
end
local padFiles = takeFiles(pad)
assert(#padFiles == 2, "the pad track recorded no stereo take")
local fill = os.getenv("TESVARO_FILL") .. " --pad '" .. table.concat(padFiles, "' '") .. "'"
if notes then
  local count = 0
  for r in source:playlist():region_list():iter() do
    local mr = r:to_midiregion()
    if not mr:isnil() and r:length():samples() > 0 then
      local model = mr:midi_source(0):model()
      local command = model:new_note_diff_command("cues")
      for _, t in ipairs(cueTimes) do
        -- At the session's default 120 bpm a quarter lasts half a second.
        local ticks = math.floor(t * 2 * 1920 + 0.5)
        command:add(ARDOUR.LuaAPI.new_noteptr(1, Temporal.Beats(ticks // 1920, ticks % 1920),
                                              Temporal.Beats(0, 480), 60, 100))
      end
      model:apply_command(s, command)
      for n in ARDOUR.LuaAPI.note_list(model):iter() do
        count = count + 1
        print("note", n:time(), n:note())
      end
      print("region", r:name(), r:position():samples(), r:length():samples())
      break
    end
  end
  assert(count == #cueTimes, "the MIDI region does not hold the notes")
elseif cue == "sidechain" then
  local hitFiles = takeFiles(source)
  assert(#hitFiles == 1, "the hits track recorded no take")
  fill = fill .. " --hits '" .. hitFiles[1] .. "'"
else
  fill = fill .. " --hits-in-pad"
end
assert(os.execute(fill), "the takes could not be rewritten")

local kind = format == "LV2" and "urn:ondria:tesvaro" or "Tesvaro"
local plugin = ARDOUR.LuaAPI.new_plugin(s, kind, ARDOUR.PluginType[format], "")
assert(not plugin:isnil(), "Ardour could not create the " .. format .. " plug-in")
-- With the notes on the plug-in's own track, the pad comes through the
-- sidechain instead.
local host, feeder = pad, source
if cue == "midi-track" then host, feeder = source, pad end
host:add_processor_by_index(plugin, 0, nil, true)
local insert = plugin:to_insert()
local p = insert:plugin(0)
print("plugin", format, p:name())

-- Values as fractions of each control's range: Ardour shows LV2 ports in
-- display units and VST3 parameters from 0 to 1.
local wanted = { ["Dry wet mix"] = cue == "input" and 1 or 0.9, ["Reverb"] = 0,
                 ["Trigger"] = ({ input = 0, sidechain = 0.5, midi = 1, ["midi-track"] = 1 })[cue] }
-- Ardour's Lua API counts controls, not LV2 ports.
local control = 0
for j = 0, p:parameter_count() - 1 do
  local fraction = wanted[p:parameter_label(j)]
  if fraction and p:parameter_is_control(j) and p:parameter_is_input(j) then
    local _, refs = p:get_parameter_descriptor(j, ARDOUR.ParameterDescriptor())
    local d = refs[2]
    local value = d.lower + fraction * (d.upper - d.lower)
    assert(ARDOUR.LuaAPI.set_plugin_insert_param(insert, control, value),
           "Ardour did not set " .. p:parameter_label(j))
    print("set", p:parameter_label(j), value)
  end
  if p:parameter_is_control(j) then control = control + 1 end
end

-- Ardour's own way of feeding another track to an effect: a sidechain
-- input on the plug-in. Ardour gives it a MIDI port for a plug-in that takes
-- notes, but wires that port to no pin of the plug-in: the map does.
local function routeToSidechain()
  assert(host:add_sidechain(plugin), "Ardour could not add a sidechain to the plug-in")
  local sidechain = insert:sidechain_input()
  feeder:output():disconnect_all(nil)
  local audio, midi = ARDOUR.DataType("audio"), ARDOUR.DataType("midi")
  local map = insert:input_map(0)
  if cue == "midi" then
    if sidechain:n_ports():n_midi() == 0 then sidechain:add_port("", nil, midi) end
    feeder:output():midi(0):connect(sidechain:midi(0):name())
    map:set(midi, 0, 0)
  else
    while sidechain:n_ports():n_audio() < 2 do sidechain:add_port("", nil, audio) end
    for c = 0, 1 do feeder:output():audio(c):connect(sidechain:audio(c):name()) end
    if cue == "midi-track" then
      -- The track has no audio of its own: the sidechain's are the first
      -- buffers, and they feed the main inputs.
      map = ARDOUR.ChanMapping()
      map:set(audio, 0, 0)
      map:set(audio, 1, 1)
      map:set(midi, 0, 0)
    end
  end
  insert:set_input_map(0, map)
  print("sidechain ports", sidechain:n_ports():n_audio(), sidechain:n_ports():n_midi())
end
if source then routeToSidechain() end
if cue == "midi-track" then
  -- Without strict I/O the track's outputs follow the plug-in's audio.
  assert(host:output():n_ports():n_audio() == 2, "the MIDI track has no stereo output")
  host:output():disconnect_all(nil)
  for c = 0, 1 do host:output():audio(c):connect(s:master_out():input():audio(c):name()) end
end
-- The buffer on each input pin (4294967295: none).
local inputs = insert:input_map(0)
local audio, midi = ARDOUR.DataType("audio"), ARDOUR.DataType("midi")
print("pins", "audio", inputs:get(audio, 0), inputs:get(audio, 1), inputs:get(audio, 2),
      inputs:get(audio, 3), "midi", inputs:get(midi, 0))

-- The butler refills the tracks after the processors changed: away and
-- back, so that it reads everything again.
s:request_locate(rate, false, ARDOUR.LocateTransportDisposition.MustStop, UI)
ARDOUR.LuaAPI.usleep(500000)
s:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, UI)
ARDOUR.LuaAPI.usleep(1000000)
s:save_state("", false, false, false, false, false)
local export = s:simple_export()
assert(export:set_preset("75969a1c-3133-4694-864b-a1fa50e43348"), "no WAV export preset")
export:set_folder(os.getenv("TESVARO_EXPORT"))
export:set_name("cued")
export:set_range(0, seconds * rate)
assert(export:check_outputs(), "the master bus has no outputs")
assert(export:run_export(), "the export failed")
print("exported", os.getenv("TESVARO_EXPORT"))
export = nil
inputs = nil
p = nil
insert = nil
plugin = nil
collectgarbage()
close_session()
