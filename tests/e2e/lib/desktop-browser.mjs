// A stand-in for the desktop's web browser: the default handler of http and https addresses in a profile's
// own XDG folders, a script that writes down every address the desktop hands it.
import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** Installs the handler under `profile`; `env` goes to `startApp`, `opened()` lists the addresses handed over. */
export function installDesktopBrowser(profile) {
	const dataHome = join(profile, '.local', 'share');
	const configHome = join(profile, '.config');
	const record = join(profile, 'opened-addresses.txt');
	const script = join(profile, 'stand-in-browser.sh');
	mkdirSync(join(dataHome, 'applications'), { recursive: true });
	mkdirSync(configHome, { recursive: true });
	writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
	chmodSync(script, 0o755);
	writeFileSync(
		join(dataHome, 'applications', 'stand-in-browser.desktop'),
		'[Desktop Entry]\nType=Application\nName=Stand-in Browser\n' +
			`Exec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`
	);
	writeFileSync(
		join(configHome, 'mimeapps.list'),
		'[Default Applications]\nx-scheme-handler/http=stand-in-browser.desktop\n' +
			'x-scheme-handler/https=stand-in-browser.desktop\n'
	);
	return {
		env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: configHome },
		opened: () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : [])
	};
}
