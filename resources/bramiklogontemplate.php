<?php
declare(strict_types=1);

// Logon page for a folder protected with HTTP Basic authentication. Bramik writes the folder's
// address (host and path, without scheme), in hexadecimal digits, in place of the marker below when
// it makes bramiklogon.php.
$resource = (string) hex2bin('%%URL%%');

function h(string $text): string
{
    return htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
}

// The protected folder is reached with the scheme this page was reached with.
$https = (!empty($_SERVER['HTTPS']) && strtolower((string) $_SERVER['HTTPS']) !== 'off')
    || (string) ($_SERVER['SERVER_PORT'] ?? '') === '443';
$scheme = $https ? 'https' : 'http';
$target = $scheme . '://' . $resource;

$message = '';
$username = '';
if (($_SERVER['REQUEST_METHOD'] ?? 'GET') === 'POST') {
    $username = (string) ($_POST['username'] ?? '');
    $password = (string) ($_POST['password'] ?? '');
    if ($username === '' || $password === '') {
        $message = 'Please enter your user name and your password.';
    } else {
        // Without script the page cannot hand the credentials over safely (an address holding them
        // would stay in the browser's history and in server logs): send the visitor to the folder,
        // where the browser asks for them itself.
        header('Cache-Control: no-store');
        header('Location: ' . $target, true, 303);
        exit;
    }
}
header('Cache-Control: no-store');
?>
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Members log-in</title>
<style>
body { font-family: sans-serif; background: #f2f2f2; margin: 0; }
main { max-width: 22em; margin: 4em auto; background: #fff; padding: 1.5em 2em; border: 1px solid #ccc; }
label { display: block; margin-top: 1em; }
input[type=text], input[type=password] { width: 100%; box-sizing: border-box; padding: .4em; }
button { margin-top: 1.5em; padding: .5em 1.5em; }
#message { color: #a00; min-height: 1.2em; }
</style>
</head>
<body>
<main>
<h1>Members log-in</h1>
<p>Log in to enter <a id="target" href="<?= h($target) ?>"><?= h($resource) ?></a>.</p>
<form id="logon" method="post" action="<?= h((string) ($_SERVER['PHP_SELF'] ?? '')) ?>">
<label for="username">User name</label>
<input type="text" id="username" name="username" autocomplete="username" required value="<?= h($username) ?>">
<label for="password">Password</label>
<input type="password" id="password" name="password" autocomplete="current-password" required>
<p id="message" role="alert"><?= h($message) ?></p>
<button type="submit">Log in</button>
</form>
</main>
<script>
// With script the browser checks the credentials against the folder itself, so that they are kept
// for the session and never appear in an address.
(function () {
    var target = <?= json_encode($target, JSON_HEX_TAG | JSON_HEX_AMP | JSON_HEX_APOS | JSON_HEX_QUOT | JSON_UNESCAPED_SLASHES) ?>;
    var form = document.getElementById('logon');
    var fallback = false;
    form.addEventListener('submit', function (event) {
        if (fallback) {
            return;
        }
        event.preventDefault();
        var request = new XMLHttpRequest();
        request.open('GET', target, true, form.username.value, form.password.value);
        request.onload = function () {
            if (request.status === 401 || request.status === 403) {
                document.getElementById('message').textContent = 'Wrong user name or password.';
            } else {
                window.location.href = target;
            }
        };
        request.onerror = function () {
            // Another site, or the request was refused: let the server hand over the credentials.
            fallback = true;
            form.submit();
        };
        request.send();
    });
}());
</script>
</body>
</html>
