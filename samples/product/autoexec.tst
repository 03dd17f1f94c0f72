@echo off
rem test start-up
