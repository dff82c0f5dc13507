@echo off
rem Converts every song of the folders and disk images dropped on this file
rem (a batch), then waits for a key so that the window stays open to be read.
"%~dp0sqrp.exe" --batch %*
pause
