// The SMB proxy of a running app serving the share "media" of a test's smbd as the library "bench".
import { SAMBA_USER } from '../../tests/e2e/lib/samba.mjs';

/** Registers the login and starts the proxy; resolves with the proxy's base URL. */
export async function proxyOfShare(app, samba, password) {
	const registered = await app.invoke('register_smb_credentials', {
		libraryId: 'bench',
		host: '127.0.0.1',
		port: samba.port,
		share: 'media',
		username: SAMBA_USER,
		password
	});
	if (!registered.ok) throw new Error(JSON.stringify(registered));
	const started = await app.invoke('start_smb_proxy');
	if (!started.ok) throw new Error(JSON.stringify(started));
	return started.value;
}
