<?php
// Answers with this script's own absolute path on the server.
header('Content-Type: text/plain');
echo __FILE__;
