-- Synthetic/loop of bench_engine as Lua: a counting loop of 200 turns (an
-- increment, a comparison that fails, a register update, a jump back), so each
-- run of `main` does the work of one note of the effect.
--   lua5.4 loop.lua RUNS  prints: RUNS INSTRUCTIONS_PER_RUN SECONDS
local v = {}
for i = 0, 4999 do v[i] = 0.0 end
local e = {time = 0, status = 0x90, note = 60, vel = 100, data = 0}

local function main(v, e)
  v[1] = 0
  while true do
    v[1] = v[1] + 1
    if v[1] > 200 then return end
    e.note = e.note + 0
  end
end

local function note()
  e.time, e.status, e.note, e.vel, e.data = 0, 0x90, 60, 100, 0
  main(v, e)
end

local counted = 0
debug.sethook(function() counted = counted + 1 end, "", 1)
main(v, e)
debug.sethook()

local runs = tonumber(arg[1]) or 20000
local t0 = os.clock()
for _ = 1, runs do note() end
local t1 = os.clock()
print(runs, counted, t1 - t0)
