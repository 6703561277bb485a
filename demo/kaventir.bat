REM KAVENTIR batch file (stand-in for the demo product directory)
